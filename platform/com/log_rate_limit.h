// A bound on how many lines a source of log lines writes: at most `burst`
// lines in each window of `window_ms`; lines beyond it are counted, and the
// first line let through in a later window says how many were dropped.
//
// Thread safety: callers serialise (the endpoint holds its lock).
#pragma once

#include <cstdint>

namespace kestrel::com {

class LogRateLimit {
 public:
  LogRateLimit(uint32_t burst, uint32_t window_ms) : burst_(burst), window_ms_(window_ms) {}

  // Whether a line may be written at tick `now`; when yes, *dropped receives
  // the count of lines refused since the last one let through.
  bool Allow(uint32_t now, uint32_t* dropped) {
    if (!started_ || now - window_start_ >= window_ms_) {
      started_ = true;
      window_start_ = now;
      used_ = 0;
    }
    if (used_ >= burst_) {
      dropped_++;
      return false;
    }
    used_++;
    *dropped = dropped_;
    dropped_ = 0;
    return true;
  }

 private:
  uint32_t burst_;
  uint32_t window_ms_;
  bool started_ = false;
  uint32_t window_start_ = 0;
  uint32_t used_ = 0;
  uint32_t dropped_ = 0;
};

}  // namespace kestrel::com
