// The access rules of the engine: LoadRules builds a RuleSet from the
// database and publishes it; EvaluateRules decides one request; MarkTimes is
// RuleClock's pass over the time windows.
//
// Thread safety: Load may be called from several threads (the accounting
// cycle, AdminReloadConditions); loads take turns and each publishes a whole
// set. Evaluate and MarkTimes run at any time on the set current when they
// start.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "database/connection.h"
#include "platform/local_time.h"
#include "service/accounts/user_table.h"
#include "service/rules/rule_set.h"
#include "service/sites/categories.h"

namespace kestrel::service {

class Rules {
 public:
  Rules();

  // LoadRules. Returns a description of what was cut at the tables' bounds
  // or left out after a rule numbered 0, which ends the list (empty when
  // nothing was); the cut is also written to the event log.
  std::string Load(db::DbConnection* db, UserTable* users, const Categories& categories,
                   const platform::LocalTime& now);

  std::shared_ptr<const RuleSet> Current() const;

  // RuleClock's pass: marks which slots are inside one of today's windows.
  void MarkTimes(const platform::LocalTime& now);

  // 1 when the rules deny the request. host is a writable, terminated
  // buffer that the category test may normalise in place.
  int EvaluateRules(int user_index, int port, char* host, uint32_t address, const char* path,
                    Categories* categories) const;

 private:
  // The published set. A check copies the pointer under the lock (a few
  // nanoseconds) and holds its own reference for the rest of the check.
  mutable std::mutex current_mu_;
  std::shared_ptr<RuleSet> current_;
  std::mutex load_mu_;
};

// The pass of RuleClock over one set (also run on a new set before it is
// published, so a reload never opens a gap in the windows).
void MarkRuleTimes(RuleSet* set, const platform::LocalTime& now);

// EvaluateRules on one set.
int EvaluateRuleSet(const RuleSet& set, int user_index, int port, char* host, uint32_t address,
                    const char* path, Categories* categories);

}  // namespace kestrel::service
