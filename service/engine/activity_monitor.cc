// ActivityMonitor, a thread of its own at the highest priority the system
// allows.
//
// Owns the sweep of idle users and sessions (filled in by the accounting
// part): a user or session with no activity for longer than "ActivityTimeOut"
// is ended. It waits on the event "FullDeInit" with that timeout (at least
// 1000 ms, so a missing value does not make it spin), sweeps, and checks the
// stop flag after each wait. The stop sequence signals "FullDeInit" to wake
// it, and again once the stop flag is set, so it ends at once.
#include "platform/thread_priority.h"
#include "service/engine/engine.h"

namespace kestrel::service {

void ActivityMonitor(CEngine* engine) {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::kHighest);
  uint32_t timeout = engine->settings().EffectiveActivityTimeoutMs();
  for (;;) {
    engine->full_deinit().Wait(timeout);
    if (engine->stop_requested()) return;
    // Idle users and sessions are swept here once they exist.
  }
}

}  // namespace kestrel::service
