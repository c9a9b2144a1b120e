// Local time of day, as the service's rule clock, journal and log read it.
// Tests may pin the clock to a chosen moment with SetLocalTimeForTesting; the
// environment variable KESTREL_FAKE_TIME (seconds since the epoch) pins it for
// a whole process. A pinned clock stands still unless advanced.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kestrel::platform {

struct LocalTime {
  int year = 0;     // e.g. 2026
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..60
  int weekday = 0;  // 0 = Sunday .. 6 = Saturday
  int millisecond = 0;
};

// Seconds since the epoch: the real clock, or the pinned one.
std::time_t CurrentEpochSeconds();
LocalTime NowLocal();
LocalTime ToLocal(std::time_t t);
// strftime on the current local time; empty when the result does not fit in
// max_len characters.
std::string FormatLocalTime(const char* format, size_t max_len = 127);

void SetLocalTimeForTesting(std::optional<std::time_t> pinned);

}  // namespace kestrel::platform
