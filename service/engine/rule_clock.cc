// RuleClock, a thread of its own at the highest priority the system allows.
//
// Owns the rules' "inside its time window" marks. Its first pass runs at
// once, then one every 5000 ms, marking each rule of the current set against
// the local day of the week and time of day. It ends when the stop flag is set; the stop cuts its
// sleep short so the stop sequence can join it at once.
#include "platform/thread_priority.h"
#include "service/engine/engine.h"

namespace kestrel::service {

inline constexpr uint32_t kRuleClockPeriodMs = 5000;

void RuleClock(CEngine* engine) {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::kHighest);
  do {
    engine->MarkRuleTimes();
  } while (!engine->WaitForStop(kRuleClockPeriodMs));
}

}  // namespace kestrel::service
