/*
 * Shows the category table's sites in two lists and edits them through the resource_edits calls,
 * rereading both lists with Refill after every change. Each row keeps its category number in
 * column 0's user data, and DeleteSite passes that number back together with the site text.
 * Commands act on the row that Selected picks. SetCategory opens CSelCat modally and uses its
 * chosen number. Clicking a header of the categorised list changes the order used on the next
 * read.
 */
#include "console/gui/sites_in_categories_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "console/gui/message_texts.h"

namespace kestrel::console {

CSelCat::CSelCat(db::ConsoleDb* db, QWidget* parent) : QDialog(parent) {
  setObjectName("CSelCat");
  setWindowTitle(tr("Select category"));
  auto* layout = new QVBoxLayout(this);
  combo_ = new QComboBox(this);
  combo_->setObjectName("categories");
  // Without a database the combo stays empty, so chosen returns 0 and SetCategory does nothing.
  if (db != nullptr) items_ = ReadCategoryChoices(db);
  for (const ResourceItem& c : items_) combo_->addItem(QString::fromStdString(c.text), c.key);
  layout->addWidget(new QLabel(tr("Category"), this));
  layout->addWidget(combo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

uint32_t CSelCat::chosen() const {
  // Each combo entry carries its category key as item data; index -1, meaning an empty combo,
  // gives 0.
  return combo_->currentIndex() < 0 ? 0 : combo_->currentData().toUInt();
}

namespace {

QTreeWidget* NewSiteList(QWidget* parent, const char* name) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setHeaderLabels({CSiteInCat::tr("Site"), CSiteInCat::tr("Category")});
  list->setColumnWidth(0, 260);
  return list;
}

void Fill(QTreeWidget* list, const std::vector<SiteCategory>& rows) {
  list->clear();
  for (const SiteCategory& r : rows) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdString(r.site));
    item->setText(
        1, r.category == "None" ? CSiteInCat::tr("None") : QString::fromStdString(r.category));
    item->setData(0, Qt::UserRole, r.cat_id);
  }
}

}  // namespace

CSiteInCat::CSiteInCat(db::ConsoleDb* db, QWidget* parent) : QDialog(parent), db_(db) {
  setObjectName("CSiteInCat");
  setWindowTitle(tr("Sites in Categories"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(tr("Categorised sites"), this));
  categorised_ = NewSiteList(this, "categorised");
  categorised_->header()->setSectionsClickable(true);
  connect(categorised_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Column 1 orders by category and any other column by site name; the new order takes effect
    // through the reread.
    order_ = column == 1 ? SiteOrder::kCategory : SiteOrder::kSite;
    Refill();
  });
  left->addWidget(categorised_);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(tr("Sites without category"), this));
  uncategorised_ = NewSiteList(this, "uncategorised");
  right->addWidget(uncategorised_);
  lists->addLayout(left);
  lists->addLayout(right);
  layout->addLayout(lists);
  auto* commands = new QHBoxLayout;
  auto button = [&](const QString& text, const char* name, void (CSiteInCat::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, slot);
    commands->addWidget(b);
  };
  button(tr("Add site"), "addSite", &CSiteInCat::AddSite);
  button(tr("Delete site"), "deleteSite", &CSiteInCat::DeleteSite);
  button(tr("Set category"), "setCategory", &CSiteInCat::SetCategory);
  button(tr("Open"), "openSite", &CSiteInCat::OpenSite);
  commands->addStretch();
  layout->addLayout(commands);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(760, 460);
  Refill();
}

void CSiteInCat::Refill() {
  // With no database both lists keep what they showed, which is nothing after construction.
  if (db_ == nullptr) return;
  Fill(categorised_, ReadCategorisedSites(db_, order_));
  Fill(uncategorised_, ReadUncategorisedSites(db_));
}

QTreeWidgetItem* CSiteInCat::Selected() const {
  // The uncategorised list wins only while it has the focus and a current row. Otherwise the
  // categorised list's current row is taken, and the uncategorised one's last, so a row is found
  // whenever either list has one.
  if (uncategorised_->hasFocus() && uncategorised_->currentItem() != nullptr) {
    return uncategorised_->currentItem();
  }
  if (categorised_->currentItem() != nullptr) return categorised_->currentItem();
  return uncategorised_->currentItem();
}

void CSiteInCat::AddSite() {
  bool ok = false;
  QString site = QInputDialog::getText(this, tr("Adding the new site"), tr("Site"),
                                       QLineEdit::Normal, QString(), &ok)
                     .trimmed();
  // Cancel, or an entry that is blank after trimming, adds nothing; otherwise the site is stored
  // with category number 0.
  if (!ok || site.isEmpty()) return;
  AddCategorySite(db_, 0, site.toStdString());
  Refill();
}

void CSiteInCat::DeleteSite() {
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return;
  if (QMessageBox::question(this, CaptionText(), MessageText(Msg::kConfirmDeleteSite),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // Both the row's stored category number and its site text identify what is deleted.
  DeleteCategorySite(db_, item->data(0, Qt::UserRole).toUInt(), item->text(0).toStdString());
  Refill();
}

void CSiteInCat::SetCategory() {
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return;
  // The site name is read before the picker runs modally; a cancelled picker, or one with no
  // choice, leaves the site unchanged.
  std::string site = item->text(0).toStdString();
  CSelCat picker(db_, this);
  if (picker.exec() != QDialog::Accepted || picker.chosen() == 0) return;
  SetSiteCategory(db_, site, picker.chosen());
  Refill();
}

void CSiteInCat::OpenSite() {
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return;
  QDesktopServices::openUrl(QUrl("http://" + item->text(0)));
}

}  // namespace kestrel::console
