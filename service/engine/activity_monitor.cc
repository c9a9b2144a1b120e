// ActivityMonitor, a thread of its own at the highest priority the system
// allows.
//
// Owns the pass over idle users and sessions: a user with no outgoing
// transfer for longer than "ActivityTimeOut" stops being online, and a
// session with no transfer for as long is closed (the next accounting cycle
// journals it). It checks the stop flag, makes its pass, then waits on the
// event "FullDeInit" with that timeout (at least 1000 ms, so a missing value
// does not make it spin), and checks the stop flag again. The stop sequence
// signals "FullDeInit" to wake it, and again once the stop flag is set, so it
// ends at once.
#include "platform/thread_priority.h"
#include "platform/tick.h"
#include "service/engine/engine.h"

namespace kestrel::service {

void ActivityMonitor(CEngine* engine) {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::kHighest);
  uint32_t timeout = engine->settings().EffectiveActivityTimeoutMs();
  for (;;) {
    if (engine->stop_requested()) return;
    engine->EndIdleActivity(platform::GetTickCount32());
    engine->full_deinit().Wait(timeout);
  }
}

}  // namespace kestrel::service
