// The time marks of the rules: which slots lie inside one of today's
// windows, on a new set before it is published and every few seconds by
// RuleClock on the current one.
#include <cstdio>
#include <cstring>

#include "service/rules/rules.h"

namespace kestrel::service {

void MarkRuleTimes(RuleSet* set, const platform::LocalTime& now) {
  int day = now.weekday == 0 ? 7 : now.weekday;  // 1 Monday .. 7 Sunday
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", now.hour, now.minute);
  SlotMask mask = 0;
  for (int i = 0; i < set->slot_count && i < kRuleSlots; ++i) {
    RuleSlot& s = set->slots[i];
    int n = s.window_counts[day - 1];
    int32_t in = 0;
    for (int w = 0; w < n && w < kWindowsConsulted; ++w) {
      if (std::strcmp(s.window_starts[day - 1][w], hhmm) < 0 &&
          std::strcmp(s.window_stops[day - 1][w], hhmm) > 0) {
        in = 1;
        break;
      }
    }
    s.in_time.store(in, std::memory_order_relaxed);
    if (in) mask |= SlotMask{1} << i;
  }
  set->in_time.store(mask, std::memory_order_release);
}

void Rules::MarkTimes(const platform::LocalTime& now) {
  std::shared_ptr<RuleSet> set;
  {
    std::lock_guard<std::mutex> lock(current_mu_);
    set = current_;
  }
  MarkRuleTimes(set.get(), now);
}

}  // namespace kestrel::service
