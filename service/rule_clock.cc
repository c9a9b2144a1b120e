// RuleClock, a thread of its own at the highest priority the system allows.
//
// Owns the rules' "inside its time window" marks (filled in by the access
// rules). It wakes every 5000 ms and re-marks the rules against the local
// time of day. It ends when the stop flag is set; the stop cuts its sleep
// short so the stop sequence can join it at once.
#include "platform/thread_priority.h"
#include "service/engine.h"

namespace kestrel::service {

inline constexpr uint32_t kRuleClockPeriodMs = 5000;

void RuleClock(CEngine* engine) {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::kHighest);
  while (!engine->WaitForStop(kRuleClockPeriodMs)) {
    // Time windows are marked here once the rule slots exist.
  }
}

}  // namespace kestrel::service
