/*
 * Edits one user category: the constructor lays out the name field, a two-column site list, fields
 * for a new site and its address, and the Add and Delete buttons. For an existing category with a
 * database, it also loads the stored name and sites. AddSite and DeleteSite change only the tree
 * widget. Nothing is stored until accept, which collects the rows in list order and passes them,
 * with the trimmed name, to SaveCategory. After every change to the list, the Add button is
 * enabled only while there is room below kMaxCategorySites.
 */
#include "console/gui/category_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "console/core/resource_edits.h"

namespace kestrel::console {

CCatDlg::CCatDlg(db::ConsoleDb* db, uint32_t cat_id, QWidget* parent)
    : QDialog(parent), db_(db), id_(cat_id) {
  setObjectName("CCatDlg");
  // An id of 0 means a new category: the titles differ, and nothing is loaded below.
  bool add = cat_id == 0;
  setWindowTitle(add ? tr("Add new user category") : tr("Category properties"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(add ? tr("Enter category name") : tr("Category name"), this), 0, 0,
                    1, 3);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  layout->addWidget(name_, 1, 0, 1, 3);
  auto* note = new QLabel(tr("You can not view or edit standart categories"), this);
  note->setEnabled(false);
  layout->addWidget(note, 2, 0, 1, 3);
  list_ = new QTreeWidget(this);
  list_->setObjectName("sites");
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({tr("Site"), tr("IP address")});
  list_->setColumnWidth(0, 260);
  list_->setMinimumWidth(420);
  layout->addWidget(list_, 3, 0, 1, 3);
  site_ = new QLineEdit(this);
  site_->setObjectName("site");
  // The edits cap the lengths here, so the stored site names and addresses cannot be longer than
  // these limits.
  site_->setMaxLength(static_cast<int>(kMaxCategorySiteName));
  site_->setPlaceholderText(tr("Site"));
  address_ = new QLineEdit(this);
  address_->setObjectName("siteAddress");
  address_->setMaxLength(static_cast<int>(kMaxCategorySiteAddress));
  address_->setPlaceholderText(tr("IP address"));
  layout->addWidget(site_, 4, 0);
  layout->addWidget(address_, 4, 1);
  auto* buttons_row = new QHBoxLayout;
  add_ = new QPushButton(tr("Add site"), this);
  add_->setObjectName("addSite");
  connect(add_, &QPushButton::clicked, this, &CCatDlg::AddSite);
  auto* del = new QPushButton(tr("Delete"), this);
  del->setObjectName("deleteSite");
  connect(del, &QPushButton::clicked, this, &CCatDlg::DeleteSite);
  buttons_row->addWidget(add_);
  buttons_row->addWidget(del);
  layout->addLayout(buttons_row, 4, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCatDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCatDlg::reject);
  layout->addWidget(buttons, 5, 0, 1, 3);
  // Without a database, an existing category still opens, but with an empty name and no sites.
  if (!add && db_ != nullptr) {
    name_->setText(QString::fromStdString(ReadCategoryName(db_, cat_id)));
    for (const CategorySite& s : ReadCategorySites(db_, cat_id)) {
      auto* item = new QTreeWidgetItem(list_);
      item->setText(0, QString::fromStdString(s.name));
      item->setText(1, QString::fromStdString(s.address));
    }
  }
  // A loaded list that is already full opens with Add disabled.
  add_->setEnabled(list_->topLevelItemCount() < static_cast<int>(kMaxCategorySites));
}

void CCatDlg::AddSite() {
  QString site = site_->text().trimmed();
  // A blank site name is ignored, and so is a click once the list is full, even if the button
  // state is stale.
  if (site.isEmpty() || list_->topLevelItemCount() >= static_cast<int>(kMaxCategorySites)) {
    return;
  }
  auto* item = new QTreeWidgetItem(list_);
  item->setText(0, site);
  // The address may be empty; only the site name is required for a row.
  item->setText(1, address_->text().trimmed());
  site_->clear();
  address_->clear();
  add_->setEnabled(list_->topLevelItemCount() < static_cast<int>(kMaxCategorySites));
}

void CCatDlg::DeleteSite() {
  // With no current row, currentItem is null, and deleting a null pointer does nothing; the button
  // state is still recomputed.
  delete list_->currentItem();
  add_->setEnabled(list_->topLevelItemCount() < static_cast<int>(kMaxCategorySites));
}

void CCatDlg::accept() {
  std::vector<CategorySite> sites;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    sites.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
  }
  uint32_t stored = 0;
  // Rows are stored as they appear in the list; they were already trimmed in AddSite, and loaded
  // rows are taken as the database gave them.
  SaveCategory(db_, id_, name_->text().trimmed().toStdString(), sites, &stored);
  QDialog::accept();
}

}  // namespace kestrel::console
