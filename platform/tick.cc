#include "platform/tick.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace kestrel::platform {
namespace {

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Offset added to the monotonic clock. Initialised on first use from
// KESTREL_TICK_START so that the first reading equals that value.
std::atomic<uint64_t>& Offset() {
  static std::atomic<uint64_t> offset = [] {
    const char* start = std::getenv("KESTREL_TICK_START");
    if (start == nullptr || *start == '\0') return uint64_t{0};
    uint64_t want = std::strtoull(start, nullptr, 10) & 0xffffffffu;
    return want - MonotonicMs();  // modular arithmetic; only the low 32 bits matter
  }();
  return offset;
}

}  // namespace

uint32_t GetTickCount32() {
  return static_cast<uint32_t>(MonotonicMs() + Offset().load(std::memory_order_relaxed));
}

void AdvanceTicksForTesting(uint32_t ms) { Offset().fetch_add(ms, std::memory_order_relaxed); }

void SetTicksForTesting(uint32_t value) {
  Offset().store(uint64_t{value} - MonotonicMs(), std::memory_order_relaxed);
}

void SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace kestrel::platform
