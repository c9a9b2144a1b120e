// AccountingLoop, on the ServiceMain thread.
//
// Owns nothing of its own: it runs one AccountingCycle per accounting period
// ("timer" seconds, 10 s below 1 s). It wakes when the period ends, so the
// first cycle runs one full period after the service reported RUNNING. It
// ends when the stop flag is set: a sleep is cut short by the stop, and a
// cycle under way when the flag is set is finished first, so the stop
// sequence can close the database after it.
#include "service/engine/engine.h"

namespace kestrel::service {

void AccountingLoop(CEngine* engine) {
  if (engine->stop_requested()) return;
  for (;;) {
    if (engine->WaitForStop(engine->settings().accounting_period_ms)) return;
    engine->AccountingCycle();
  }
}

}  // namespace kestrel::service
