// The edits of the access rules: type and state, creation and deletion, the
// exchange of two rules' contents (which reorders evaluation while the keys
// stay), the programs and resources dropped on a rule, and the removals of
// the rule properties dialog. RulesEditor puts them together as the rules
// list's commands: the selection, the messages, the refill and the
// rules-changed flag of the service connection.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <vector>

#include "console/core/console_ui.h"
#include "console/core/resource_tree.h"
#include "console/core/rule_list.h"
#include "console/core/service_connection.h"
#include "database/console_db.h"
#include "database/rule_codes.h"

namespace kestrel::console {

// `Type` set to action, then the disabled mark removed.
void SetRuleAction(db::ConsoleDb* db, uint32_t rule_id, db::RuleAction action);
// Adds or removes the disabled mark at the start of the description; a rule
// already in that state keeps its text. True when the text changed.
bool DisableRule(db::ConsoleDb* db, uint32_t rule_id);
bool EnableRule(db::ConsoleDb* db, uint32_t rule_id);
// A granting, enabled rule with no programs and no resources; its key.
uint32_t CreateRule(db::ConsoleDb* db);
// The rule and its programs and resources.
void DeleteRule(db::ConsoleDb* db, uint32_t rule_id);
// Rules a and b exchange their type, description, programs and resources;
// the keys stay, so their order of evaluation changes. One transaction.
void ExchangeRules(db::ConsoleDb* db, uint32_t a, uint32_t b);

// Adds the programs (or groups) to the rule, each once; the number added.
int AddRuleObjects(db::ConsoleDb* db, uint32_t rule_id, db::RuleObjectKind kind,
                   const std::vector<uint32_t>& ids);
// Adds resources of one kind, each once; a time interval (any row of its
// group) brings every row of its group. The number of rows added.
int AddRuleResources(db::ConsoleDb* db, uint32_t rule_id, ResourceKind kind,
                     const std::vector<uint32_t>& ids);
// Removes the items listed in removed (time items by group) from the rule.
void RemoveRuleItems(db::ConsoleDb* db, uint32_t rule_id, const RuleContents& removed);

// The commands of the rules list over its rows. A row is an index into
// rows(), -1 for none.
class RulesEditor {
 public:
  // service may be null (no connection object): the flag is then not kept.
  RulesEditor(db::ConsoleDb* db, ConsoleUi* ui, ServiceConnection* service)
      : db_(db), ui_(ui), service_(service) {}

  const std::vector<RuleRow>& rows() const { return rows_; }
  void Refill();

  void Grant(int row);
  void Deny(int row);
  void Enable(int row);
  void Disable(int row);
  // The new rule's row (the last).
  int Create();
  // Asks first; true when the rule was deleted.
  bool Delete(int row);
  // The row the moved rule is on afterwards (row itself when it did not
  // move).
  int MoveUp(int row);
  int MoveDown(int row);
  // A drop on row, or on no row (-1): then a new granting rule receives what
  // was dropped. The row of the rule that received it (-1 when none).
  int DropObjects(int row, db::RuleObjectKind kind, const std::vector<uint32_t>& ids);
  int DropResources(int row, ResourceKind kind, const std::vector<uint32_t>& ids);
  // The rule of a row, 0 when row is not a row.
  uint32_t RuleAt(int row) const;
  int RowOf(uint32_t rule_id) const;
  // The rule of row; when there is none, "Please, select the rule first."
  // and 0.
  uint32_t SelectedRule(int row);

  // Sends the rules to the service now; announce shows "The new access
  // policy is accepted!" after the call.
  void Apply(bool announce);

 private:
  void MarkChanged();
  int Move(int row, int step);
  uint32_t DropTarget(int row);

  db::ConsoleDb* db_;
  ConsoleUi* ui_;
  ServiceConnection* service_;
  std::vector<RuleRow> rows_;
};

}  // namespace kestrel::console
