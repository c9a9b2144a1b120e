// The loaders of one rule's rows for LoadRules: one per kind of resource,
// and one for the programs and groups the rule applies to. Each runs its
// statements on the rule statement with the rule's id bound, fills the
// rule's slot and the set's evaluation layout, and notes what it had to cut
// at a table's bound.
#pragma once

#include <cstdint>
#include <string>

#include "database/connection.h"
#include "database/rule_codes.h"
#include "service/accounts/user_table.h"
#include "service/rules/rule_set.h"
#include "service/sites/categories.h"

namespace kestrel::service {

// What was cut at the tables' bounds, each reason once, in the order met.
class LoadCuts {
 public:
  void Note(const std::string& what);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// One rule being loaded into slot `index` of `set`.
struct RuleLoad {
  db::Query& q;
  RuleSet& set;
  int index;
  const Categories& categories;
  UserTable& users;
  LoadCuts& cuts;

  RuleSlot& slot() const { return set.slots[index]; }
  SlotMask bit() const { return SlotMask{1} << index; }
  uint32_t rule_id() const { return static_cast<uint32_t>(set.slots[index].rule_id); }
};

// The resource kinds in the order they load. Names enter the slot's tree
// as monitored hosts, hosts, then the domains' known hosts: that order
// decides which names a full node list cuts.
inline constexpr db::ResourceKind kResourceLoadOrder[] = {
    db::ResourceKind::kCategory, db::ResourceKind::kMonitoredHost, db::ResourceKind::kHost,
    db::ResourceKind::kPort,     db::ResourceKind::kTime,          db::ResourceKind::kSubnet,
    db::ResourceKind::kDomain,   db::ResourceKind::kWord,
};

// The rule's resources of one kind, and the slot's no_ flag of that kind.
void LoadResources(db::ResourceKind kind, RuleLoad& rule);

// The rule's programs and groups into the membership matrix; a rule with
// neither applies to every registered user and the first unregistered one.
void LoadMembers(RuleLoad& rule);

// The set's masks of the slot, from its flags once every kind is loaded.
void MarkSlotMasks(RuleLoad& rule);

}  // namespace kestrel::service
