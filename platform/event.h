// A process-local auto-reset event: Set() lets exactly one waiter through (or
// the next one to wait, if none waits now) and returns the event to the
// non-signalled state. The service names its events ("FullDeInit",
// "DcomUnInit") for diagnostics only; they are not shared between processes.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrel::platform {

inline constexpr uint32_t kInfinite = 0xffffffffu;

class AutoResetEvent {
 public:
  explicit AutoResetEvent(std::string name = {}) : name_(std::move(name)) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  // Waits until the event is signalled or timeout_ms passes (kInfinite: no
  // limit). True when signalled; the event is then reset.
  bool Wait(uint32_t timeout_ms);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace kestrel::platform
