// LoadRules: the enabled rules with their users, groups and resources, from
// the database (on the rule statement), into a new RuleSet that is then
// published whole.
#include <cstring>

#include "database/rule_codes.h"
#include "platform/eventlog.h"
#include "service/config/events.h"
#include "service/rules/rule_loaders.h"
#include "service/rules/rule_statements.h"
#include "service/rules/rules.h"

namespace kestrel::service {
namespace {

constexpr char kDisabledMark[] = "*DISABLED* ";

// The rule list: the enabled rules in key order, up to the first one
// numbered 0, which ends the list as an empty slot ends the slots.
void LoadRuleList(db::Query& q, RuleSet* set, LoadCuts* cuts) {
  q.Exec(kRuleListStatement, db::kFetchOpen);
  while (db::Succeeded(q.Fetch())) {
    if (std::strncmp(q.col(3), kDisabledMark, sizeof kDisabledMark - 1) == 0) continue;
    int32_t rule_id = q.Int(1);
    if (rule_id == 0) {
      cuts->Note("no rule loaded from the one numbered 0 on");
      break;
    }
    if (set->slot_count >= kRuleSlots) {
      cuts->Note("more than 50 rules");
      continue;
    }
    RuleSlot& s = set->slots[set->slot_count++];
    s.rule_id = rule_id;
    s.type = q.Int(2);
  }
  q.Close();
}

}  // namespace

Rules::Rules() : current_(std::make_shared<RuleSet>()) {}

std::shared_ptr<const RuleSet> Rules::Current() const {
  std::lock_guard<std::mutex> lock(current_mu_);
  return current_;
}

std::string Rules::Load(db::DbConnection* db, UserTable* users, const Categories& categories,
                        const platform::LocalTime& now) {
  std::lock_guard<std::mutex> lock(load_mu_);
  auto set = std::make_shared<RuleSet>();
  LoadCuts cuts;
  {
    auto q = db->Rules();
    LoadRuleList(q, set.get(), &cuts);
    for (int i = 0; i < set->slot_count; ++i) {
      RuleLoad rule{q, *set, i, categories, *users, cuts};
      for (db::ResourceKind kind : kResourceLoadOrder) LoadResources(kind, rule);
      LoadMembers(rule);
      MarkSlotMasks(rule);
    }
  }
  set->IndexNames();
  MarkRuleTimes(set.get(), now);
  {
    std::lock_guard<std::mutex> publish(current_mu_);
    current_.swap(set);
  }
  set.reset();  // the old set goes now unless a check still holds it
  if (!cuts.text().empty()) {
    platform::EventSource events(kEventSource);
    events.Report(platform::EventType::kWarning, 0, kEventRulesCut,
                  "rules cut at their bounds: " + cuts.text());
  }
  return cuts.text();
}

}  // namespace kestrel::service
