/*
 * One process-wide atomic holds either a pinned epoch second or the kNotPinned sentinel. Every
 * reader checks it before the real clock, so pinning affects all of these functions at once.
 */
#include "platform/local_time.h"

#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace kestrel::platform {
namespace {

constexpr int64_t kNotPinned = INT64_MIN;

std::atomic<int64_t>& Pinned() {
  // Initialised once, on first use, so KESTREL_FAKE_TIME is read only then. A non-numeric value
  // parses as 0.
  static std::atomic<int64_t> pinned = [] {
    const char* fake = std::getenv("KESTREL_FAKE_TIME");
    if (fake == nullptr || *fake == '\0') return kNotPinned;
    return static_cast<int64_t>(std::strtoll(fake, nullptr, 10));
  }();
  return pinned;
}

}  // namespace

std::time_t CurrentEpochSeconds() {
  int64_t p = Pinned().load(std::memory_order_relaxed);
  if (p != kNotPinned) return static_cast<std::time_t>(p);
  return std::time(nullptr);
}

LocalTime ToLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  return lt;
}

LocalTime NowLocal() {
  int64_t p = Pinned().load(std::memory_order_relaxed);
  // A pinned clock leaves millisecond at 0.
  if (p != kNotPinned) return ToLocal(static_cast<std::time_t>(p));
  timeval tv{};
  gettimeofday(&tv, nullptr);
  LocalTime lt = ToLocal(tv.tv_sec);
  lt.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return lt;
}

std::string FormatLocalTime(const char* format, size_t max_len) {
  std::time_t t = CurrentEpochSeconds();
  std::tm tm{};
  localtime_r(&t, &tm);
  // One byte more for the terminator. strftime returns 0 when the text does not fit, so the result
  // is then empty.
  std::vector<char> buf(max_len + 1);
  size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
  return std::string(buf.data(), n);
}

void SetLocalTimeForTesting(std::optional<std::time_t> pinned) {
  Pinned().store(pinned ? static_cast<int64_t>(*pinned) : kNotPinned, std::memory_order_relaxed);
}

}  // namespace kestrel::platform
