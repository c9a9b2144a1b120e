// CRulesDlg, "Rule properties": the items of one rule in nine tabs, one per
// kind (categories, domains, detected sites, user defined sites, subnets,
// protocols, URL parts, time of access, Internet programs). "Delete
// selected" takes items out of the lists; OK removes them from the rule.
#pragma once

#include <QDialog>
#include <array>

#include "console/core/rule_list.h"
#include "database/console_db.h"

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace kestrel::console {

class CRulesDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTabCount = 9;

  CRulesDlg(db::ConsoleDb* db, uint32_t rule_id, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  QTreeWidget* list(int tab) const { return lists_[static_cast<size_t>(tab)]; }
  // What OK will remove.
  const RuleContents& removed() const { return removed_; }

 public slots:
  // Takes the selected items of the current tab out of its list.
  void DeleteSelected();
  void accept() override;

 private:
  // The items of a tab: a resource kind, or the programs (kind 0).
  std::vector<RuleItem>* Removed(int tab);
  void Fill(int tab, const std::vector<RuleItem>& items);

  db::ConsoleDb* db_;
  uint32_t rule_id_;
  QTabWidget* tabs_;
  std::array<QTreeWidget*, kTabCount> lists_{};
  QPushButton* delete_;
  RuleContents removed_;
};

}  // namespace kestrel::console
