/*
 * Shows what one rule contains in nine tabs and lets the user strike items out. The contents are
 * read once, in the constructor; each tab's QTreeWidget is filled by Fill, and the kTabKinds entry
 * at the tab's index says which vector of RuleContents feeds it. Deleted items are only collected
 * in removed_, by kind, and RemoveRuleItems applies them to the database when OK is pressed, while
 * Cancel discards them.
 */
#include "console/gui/rule_properties_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/core/rule_edits.h"

namespace kestrel::console {
namespace {

// The tabs' kinds in their order; 0 stands for the programs.
constexpr int kTabKinds[CRulesDlg::kTabCount] = {static_cast<int>(ResourceKind::kCategory),
                                                 static_cast<int>(ResourceKind::kDomain),
                                                 static_cast<int>(ResourceKind::kDetectedSite),
                                                 static_cast<int>(ResourceKind::kUserSite),
                                                 static_cast<int>(ResourceKind::kSubnet),
                                                 static_cast<int>(ResourceKind::kProtocol),
                                                 static_cast<int>(ResourceKind::kWord),
                                                 static_cast<int>(ResourceKind::kTime),
                                                 0};

// Each real row carries its item's key under this role, and DeleteSelected copies it into
// removed_.
constexpr int kIdRole = Qt::UserRole;
constexpr int kAnyRole = Qt::UserRole + 1;  // the "ANY" line of an empty list

}  // namespace

CRulesDlg::CRulesDlg(db::ConsoleDb* db, uint32_t rule_id, QWidget* parent)
    : QDialog(parent), db_(db), rule_id_(rule_id) {
  setObjectName("CRulesDlg");
  setWindowTitle(tr("Rule properties"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  const QString titles[kTabCount] = {
      tr("Categories"),         tr("Domains"),        tr("Detected sites"),
      tr("User defined sites"), tr("Subnets"),        tr("Protocols"),
      tr("URL parts"),          tr("Time of access"), tr("Internet programs")};
  RuleContents contents;
  // Without a connected database, contents stays empty and every tab shows only its ANY row.
  if (db_ != nullptr && db_->connected()) contents = ReadRuleContents(db_, rule_id_);
  for (int tab = 0; tab < kTabCount; ++tab) {
    auto* list = new QTreeWidget(tabs_);
    list->setObjectName(QString("ruleItems%1").arg(tab));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHeaderLabels({tr("Name"), tr("Id")});
    list->setColumnWidth(0, 330);
    lists_[static_cast<size_t>(tab)] = list;
    tabs_->addTab(list, titles[tab]);
    int kind = kTabKinds[tab];
    // The last tab maps to kind 0 and reads contents.programs; every other tab reads the vector of
    // its resource kind.
    Fill(tab, kind == 0 ? contents.programs : contents.of(static_cast<ResourceKind>(kind)));
  }
  layout->addWidget(tabs_);

  auto* row = new QHBoxLayout;
  delete_ = new QPushButton(tr("Delete selected"), this);
  delete_->setObjectName("deleteSelected");
  connect(delete_, &QPushButton::clicked, this, &CRulesDlg::DeleteSelected);
  row->addWidget(delete_);
  row->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CRulesDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  row->addWidget(buttons);
  layout->addLayout(row);
  resize(960, 380);
}

void CRulesDlg::Fill(int tab, const std::vector<RuleItem>& items) {
  QTreeWidget* list = lists_[static_cast<size_t>(tab)];
  list->clear();
  if (items.empty()) {
    auto* any = new QTreeWidgetItem(list);
    any->setText(0, tr("ANY"));
    // The marker lets DeleteSelected skip this row, so "ANY" is never recorded as a removal.
    any->setData(0, kAnyRole, true);
    return;
  }
  for (const RuleItem& r : items) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdString(r.text));
    item->setText(1, QString::number(r.id));
    item->setData(0, kIdRole, r.id);
  }
}

std::vector<RuleItem>* CRulesDlg::Removed(int tab) {
  int kind = kTabKinds[tab];
  // Returns a pointer into removed_ for the tab's kind; the vector lives as long as the dialog.
  return kind == 0 ? &removed_.programs : &removed_.of(static_cast<ResourceKind>(kind));
}

void CRulesDlg::DeleteSelected() {
  int tab = tabs_->currentIndex();
  // Guards against currentIndex returning -1 when no tab is current.
  if (tab < 0 || tab >= kTabCount) return;
  QTreeWidget* list = lists_[static_cast<size_t>(tab)];
  // selectedItems returns a list of its own, so deleting items inside the loop does not change
  // what the loop walks.
  for (QTreeWidgetItem* item : list->selectedItems()) {
    if (item->data(0, kAnyRole).toBool()) continue;
    // Both the key and the displayed text are kept, one entry per deleted row, on the vector of
    // the tab's kind.
    Removed(tab)->push_back({item->data(0, kIdRole).toUInt(), item->text(0).toStdString()});
    delete item;
  }
  // A list emptied by deletion gets the ANY row back, so it looks as an empty rule does when the
  // dialog opens.
  if (list->topLevelItemCount() == 0) Fill(tab, {});
}

void CRulesDlg::accept() {
  // Removals go to the database only when it is connected; the dialog closes either way.
  if (db_ != nullptr && db_->connected()) RemoveRuleItems(db_, rule_id_, removed_);
  QDialog::accept();
}

}  // namespace kestrel::console
