// The session table's housekeeping on the engine: the accounting cycle's
// sweep into the host access journal, and the activity monitor's pass.
#include "platform/tick.h"
#include "service/engine/engine.h"

namespace kestrel::service {

int CEngine::SweepSessions() {
  // One sweep at a time: the closed-session list is the sweep's own until
  // it has been journaled. The engine lock is held only while entries move.
  std::lock_guard<std::mutex> sweep(sessions_.sweep_lock());
  int moved = sessions_.MoveClosed(&users_);
  int written = JournalSessions(journal_sources(), sessions_.closed(), moved);
  sessions_.ClearClosed();
  return written;
}

void CEngine::EndIdleActivity(uint32_t now) {
  uint32_t timeout = settings_.EffectiveActivityTimeoutMs();
  // Registered users only: the table holds them first, in load order.
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& user = users_.at(i);
    if (user.user_id.load() == 0) break;
    // By the tick difference, which survives the counter's wrap.
    if (static_cast<uint32_t>(now - user.activity_tick.load()) > timeout) user.active = 0;
  }
  sessions_.CloseIdle(&users_, now, timeout);
}

}  // namespace kestrel::service
