/*
 * Set raises a flag under the mutex and wakes one waiter; Wait blocks until the flag is true, then
 * clears it while still locked, so each Set releases one Wait.
 */
#include "platform/event.h"

#include <chrono>

namespace kestrel::platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    signalled_ = true;
  }
  cv_.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, [this] { return signalled_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

}  // namespace kestrel::platform
