/*
 * Edits the access rules behind the rules list. The free functions run their statements on the
 * ConsoleDb, binding parameters by position. RulesEditor maps list rows to rule keys, calls those
 * functions, then rereads the list with Refill so rows_ matches the database. A rule's rows live
 * in three tables keyed by rule_id, so deleting and exchanging touch all three. Grant, Deny,
 * Enable, Disable, Delete and Move flag the rules as changed before acting; Apply clears the flag
 * and has the service reload its conditions.
 */
#include "console/core/rule_edits.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

using db::CodeOf;

uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// The statement's result is not checked.
void RunWithKey(db::ConsoleDb* db, const char* sql, uint32_t key) {
  db->BindInteger(1, key);
  db->ExecuteSql(sql, db::kFetchLast);
}

void RunWithKeys(db::ConsoleDb* db, const char* sql, uint32_t first, uint32_t second) {
  db->BindInteger(1, first);
  db->BindInteger(2, second);
  db->ExecuteSql(sql, db::kFetchLast);
}

// Every key in column 1 of the statement's rows; key, when given, bound as
// parameter 1.
std::vector<uint32_t> ReadKeys(db::ConsoleDb* db, const char* sql,
                               std::optional<uint32_t> key = std::nullopt) {
  std::vector<uint32_t> keys;
  if (key) db->BindInteger(1, *key);
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) keys.push_back(Id(db->col(1)));
  }
  db->CloseCursor();
  return keys;
}

// True when the statement, with the three keys bound, finds a row.
bool Finds(db::ConsoleDb* db, const char* sql, uint32_t a, uint32_t b, int32_t c) {
  db->BindInteger(1, a);
  db->BindInteger(2, b);
  db->BindInteger(3, static_cast<uint32_t>(c));
  return db::Succeeded(db->ExecuteSql(sql, db::kFetchFirst));
}

void Insert(db::ConsoleDb* db, const char* sql, uint32_t a, uint32_t b, int32_t c) {
  db->BindInteger(1, a);
  db->BindInteger(2, b);
  db->BindInteger(3, static_cast<uint32_t>(c));
  db->ExecuteSql(sql, db::kFetchLast);
}

// Empty when the rule has no row or the query fails.
std::string ReadDescrip(db::ConsoleDb* db, uint32_t rule_id) {
  db->BindInteger(1, rule_id);
  if (!db::Succeeded(db->ExecuteSql("SELECT Descrip FROM _AccessRules WHERE rule_id = (?)",
                                    db::kFetchFirst))) {
    return {};
  }
  return db->col(1);
}

// The statements between construction and Commit form one transaction;
// without Commit (a return on the way) they are rolled back.
class Transaction {
 public:
  // Autocommit is turned off on the shared connection, so every statement run on db until
  // destruction joins the transaction.
  explicit Transaction(db::ConsoleDb* db) : dbc_(db->connection()) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                      SQL_IS_UINTEGER);
  }
  ~Transaction() {
    // Ends the transaction either way and turns autocommit back on, so later statements are
    // committed one by one again.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, committed_ ? SQL_COMMIT : SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() { committed_ = true; }

 private:
  SQLHDBC dbc_;
  bool committed_ = false;
};

}  // namespace

void SetRuleAction(db::ConsoleDb* db, uint32_t rule_id, db::RuleAction action) {
  // Type 1 denies and 0 allows. The following EnableRule means changing the action also re-enables
  // a disabled rule.
  RunWithKey(db,
             action == db::RuleAction::kDeny
                 ? "UPDATE _AccessRules SET Type = 1 WHERE rule_id = (?)"
                 : "UPDATE _AccessRules SET Type = 0 WHERE rule_id = (?)",
             rule_id);
  EnableRule(db, rule_id);
}

// The description is changed in the statement itself rather than read and
// written back: the console's result buffers hold 254 characters, and a
// longer description would come back cut.
bool DisableRule(db::ConsoleDb* db, uint32_t rule_id) {
  // False for a rule already disabled, so the mark is never added twice.
  if (IsDisabledText(ReadDescrip(db, rule_id))) return false;
  db->BindText(1, kDisabledMark);
  db->BindInteger(2, rule_id);
  db->ExecuteSql("UPDATE _AccessRules SET Descrip = ? || COALESCE(Descrip, '') WHERE rule_id = (?)",
                 db::kFetchLast);
  return true;
}

bool EnableRule(db::ConsoleDb* db, uint32_t rule_id) {
  if (!IsDisabledText(ReadDescrip(db, rule_id))) return false;
  // substr counts from 1, so starting one past the mark's length drops exactly the mark; a
  // 3-character mark gives substr(Descrip, 4).
  db->BindInteger(1, kDisabledMarkLength + 1);
  db->BindInteger(2, rule_id);
  db->ExecuteSql("UPDATE _AccessRules SET Descrip = substr(Descrip, ?) WHERE rule_id = (?)",
                 db::kFetchLast);
  return true;
}

// The new rule's key is the one the insert added: the highest key is not
// enough, since a sequence may hand out keys below rows inserted with keys
// of their own.
uint32_t CreateRule(db::ConsoleDb* db) {
  constexpr char kKeys[] = "SELECT rule_id FROM _AccessRules";
  // Sorted for binary_search. The first key absent before the insert is the new rule; 0 when the
  // insert added no row.
  std::vector<uint32_t> before = ReadKeys(db, kKeys);
  std::sort(before.begin(), before.end());
  db->ExecuteSql("INSERT INTO _AccessRules (Type) VALUES (0)", db::kFetchLast);
  for (uint32_t key : ReadKeys(db, kKeys)) {
    if (!std::binary_search(before.begin(), before.end(), key)) return key;
  }
  return 0;
}

void DeleteRule(db::ConsoleDb* db, uint32_t rule_id) {
  for (const char* sql : {"DELETE FROM _AccessRules WHERE rule_id = (?)",
                          "DELETE FROM _RuleObjects WHERE rule_id = (?)",
                          "DELETE FROM _RuleResources WHERE rule_id = (?)"}) {
    RunWithKey(db, sql, rule_id);
  }
}

// Each table's rows of a are parked under the key -1, b's rows take a's key
// and the parked rows take b's. On _AccessRules this moves the type and the
// whole description with the row, so no text passes through the result
// buffers.
void ExchangeRules(db::ConsoleDb* db, uint32_t a, uint32_t b) {
  if (a == b) return;
  Transaction t(db);
  for (const char* table : {"_AccessRules", "_RuleObjects", "_RuleResources"}) {
    std::string update = std::string("UPDATE ") + table + " SET rule_id = ";
    // With a=3 and b=5, rows of 3 become -1, rows of 5 become 3, then rows of -1 become 5. Any row
    // already keyed -1 would also end up under b.
    RunWithKey(db, (update + "-1 WHERE rule_id = (?)").c_str(), a);
    RunWithKeys(db, (update + "(?) WHERE rule_id = (?)").c_str(), a, b);
    RunWithKey(db, (update + "(?) WHERE rule_id = -1").c_str(), b);
  }
  t.Commit();
}

int AddRuleObjects(db::ConsoleDb* db, uint32_t rule_id, db::RuleObjectKind kind,
                   const std::vector<uint32_t>& ids) {
  int added = 0;
  for (uint32_t id : ids) {
    // A (rule, object, type) triple already present is skipped, so the count covers new rows only:
    // ids {4, 4} add one row.
    if (Finds(db, "SELECT type FROM _RuleObjects WHERE rule_id=? AND object_id=? AND type = ?",
              rule_id, id, CodeOf(kind))) {
      continue;
    }
    Insert(db, "INSERT INTO _RuleObjects (rule_id, object_id, type) VALUES ((?), (?), (?))",
           rule_id, id, CodeOf(kind));
    ++added;
  }
  return added;
}

int AddRuleResources(db::ConsoleDb* db, uint32_t rule_id, ResourceKind kind,
                     const std::vector<uint32_t>& ids) {
  std::vector<uint32_t> rows;
  // A dropped time item is a row key, and every row of its group is added, so a group covering MON
  // and TUE adds two resource rows. A key with no row is skipped.
  if (kind == ResourceKind::kTime) {
    for (uint32_t id : ids) {
      std::vector<uint32_t> group =
          ReadKeys(db, "SELECT group_id FROM _Times WHERE time_id = (?)", id);
      if (group.empty()) continue;
      for (uint32_t t : ReadKeys(db, "SELECT time_id FROM _Times WHERE group_id = (?)", group[0])) {
        rows.push_back(t);
      }
    }
  } else {
    rows = ids;
  }
  int added = 0;
  // The stored resource type is the ResourceKind number, e.g. 6 for a time.
  int32_t type = static_cast<int32_t>(kind);
  for (uint32_t id : rows) {
    if (Finds(db, "SELECT type FROM _RuleResources WHERE rule_id =? AND resource_id =? and type =?",
              rule_id, id, type)) {
      continue;
    }
    Insert(db, "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES ((?), (?), (?))",
           rule_id, id, type);
    ++added;
  }
  return added;
}

void RemoveRuleItems(db::ConsoleDb* db, uint32_t rule_id, const RuleContents& removed) {
  // For times, a removed item's id is used as a group key, and the rule loses every day row of
  // that group.
  for (ResourceKind kind : kColumnKindOrder) {
    std::string del =
        "DELETE FROM _RuleResources WHERE type = " + std::to_string(static_cast<int>(kind)) +
        " AND resource_id = ? AND rule_id = ?";
    for (const RuleItem& item : removed.of(kind)) {
      if (kind != ResourceKind::kTime) {
        RunWithKeys(db, del.c_str(), item.id, rule_id);
        continue;
      }
      for (uint32_t t : ReadKeys(db, "SELECT time_id FROM _Times WHERE group_id = (?)", item.id)) {
        RunWithKeys(db, del.c_str(), t, rule_id);
      }
    }
  }
  // Programs are the objects of type 1 in _RuleObjects.
  for (const RuleItem& item : removed.programs) {
    RunWithKeys(db, "DELETE FROM _RuleObjects WHERE type = 1 AND object_id = ? AND rule_id = ?",
                item.id, rule_id);
  }
}

void RulesEditor::Refill() { rows_ = ReadRuleList(db_); }

uint32_t RulesEditor::RuleAt(int row) const {
  // 0 for a row outside the list, which callers treat as no rule.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return 0;
  return rows_[static_cast<size_t>(row)].rule_id;
}

int RulesEditor::RowOf(uint32_t rule_id) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].rule_id == rule_id) return static_cast<int>(i);
  }
  // -1 when the rule is not listed, e.g. when CreateRule returned 0.
  return -1;
}

void RulesEditor::MarkChanged() {
  // Without a service no flag is set, but the edits still reach the database.
  if (service_ != nullptr) service_->SetRulesChanged();
}

uint32_t RulesEditor::SelectedRule(int row) {
  uint32_t rule = RuleAt(row);
  // Only this path shows the message; Grant and Deny use RuleAt and do nothing on a row without a
  // rule.
  if (rule == 0) ui_->ShowMessage(Msg::kSelectRule);
  return rule;
}

void RulesEditor::Grant(int row) {
  MarkChanged();
  if (uint32_t rule = RuleAt(row)) {
    SetRuleAction(db_, rule, db::RuleAction::kAllow);
    Refill();
  }
}

void RulesEditor::Deny(int row) {
  MarkChanged();
  if (uint32_t rule = RuleAt(row)) {
    SetRuleAction(db_, rule, db::RuleAction::kDeny);
    Refill();
  }
}

void RulesEditor::Enable(int row) {
  MarkChanged();
  // Refill happens only when the description changed, since EnableRule returns false for a rule
  // that was not disabled.
  if (uint32_t rule = SelectedRule(row); rule != 0 && EnableRule(db_, rule)) Refill();
}

void RulesEditor::Disable(int row) {
  MarkChanged();
  if (uint32_t rule = SelectedRule(row); rule != 0 && DisableRule(db_, rule)) Refill();
}

int RulesEditor::Create() {
  uint32_t rule = CreateRule(db_);
  Refill();
  return RowOf(rule);
}

bool RulesEditor::Delete(int row) {
  MarkChanged();
  uint32_t rule = SelectedRule(row);
  // A declined confirmation deletes nothing and returns false.
  if (rule == 0 || !ui_->AskYesNo(Msg::kConfirmDeleteRule)) return false;
  DeleteRule(db_, rule);
  Refill();
  return true;
}

int RulesEditor::Move(int row, int step) {
  MarkChanged();
  uint32_t rule = SelectedRule(row);
  if (rule == 0) return row;
  int other = row + step;
  // At row 0 with step -1, other is -1, so kRuleAtTop is shown and the row is returned unchanged.
  if (other < 0 || static_cast<size_t>(other) >= rows_.size()) {
    ui_->ShowMessage(step < 0 ? Msg::kRuleAtTop : Msg::kRuleAtBottom);
    return row;
  }
  // The two rules swap keys together with all their objects and resources, inside one transaction.
  ExchangeRules(db_, rule, RuleAt(other));
  Refill();
  return other;
}

int RulesEditor::MoveUp(int row) { return Move(row, -1); }
int RulesEditor::MoveDown(int row) { return Move(row, 1); }

// The rule a drop goes to: the row's, or a new rule's. The new rule's key is
// taken from the insert, not from the row count: with the list full, the new
// rule is past the last row shown.
uint32_t RulesEditor::DropTarget(int row) {
  if (uint32_t rule = RuleAt(row)) return rule;
  return CreateRule(db_);
}

int RulesEditor::DropObjects(int row, db::RuleObjectKind kind, const std::vector<uint32_t>& ids) {
  // An empty drop creates no rule.
  if (ids.empty()) return -1;
  uint32_t rule = DropTarget(row);
  // 0 when the row holds no rule and the inserted rule's key could not be found.
  if (rule == 0) return -1;
  AddRuleObjects(db_, rule, kind, ids);
  Refill();
  return RowOf(rule);
}

int RulesEditor::DropResources(int row, ResourceKind kind, const std::vector<uint32_t>& ids) {
  if (ids.empty()) return -1;
  uint32_t rule = DropTarget(row);
  if (rule == 0) return -1;
  AddRuleResources(db_, rule, kind, ids);
  Refill();
  return RowOf(rule);
}

void RulesEditor::Apply(bool announce) {
  if (service_ == nullptr) return;
  // The flag is cleared whether or not announce is set; announce only decides whether the message
  // is shown.
  service_->ClearRulesChanged();
  service_->ReloadConditions();
  if (announce) ui_->ShowMessage(Msg::kPolicyAccepted);
}

}  // namespace kestrel::console
