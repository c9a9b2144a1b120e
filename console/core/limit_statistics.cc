/*
 * Turns the service's traffic and time figures into the texts of the limits box. Null data formats
 * a default record, but the limit fields then stay nullopt.
 */
#include "console/core/limit_statistics.h"

#include <cmath>
#include <cstdio>

#include "console/core/program_limits.h"

namespace kestrel::console {
namespace {

std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

// For example, 1.5 gives whole 1 and fraction 0.50, so 30 minutes and "1:30". 2.996 gives a
// fraction of 1.00, so 60 minutes, which carry into "3:00". Negative or NaN input counts as 0. The
// clamp keeps the hours within a long.
std::string HoursMinutes(double hours) {
  if (!(hours > 0)) hours = 0;
  if (hours > 1e9) hours = 1e9;
  long whole = static_cast<long>(std::floor(hours));
  // The fraction is rounded to two decimals before it becomes minutes: 0.125 becomes 0.13, which
  // is 7.8 and rounds to 8 minutes.
  double fraction = std::round((hours - static_cast<double>(whole)) * 100.0) / 100.0;
  long minutes = std::lround(fraction * 60.0);
  if (minutes >= 60) {
    ++whole;
    minutes -= 60;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole, minutes);
  return text;
}

int LastDayOfMonth(int month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 2:
      return 28;
    default:
      return 30;
  }
}

std::string LimitDate(int period, LocalDate today) {
  int day;
  if (period == kPeriodDay) {
    day = today.day;
  } else if (period == kPeriodMonth) {
    day = LastDayOfMonth(today.month);
  } else {
    return std::string();
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d", day, today.month, today.year);
  return text;
}

LimitStatistics FormatLimitStatistics(const TrafTimeData* data, LocalDate today) {
  TrafTimeData none;
  const TrafTimeData& d = data != nullptr ? *data : none;
  LimitStatistics s;
  // A limit of 0 means none is set, so the field stays nullopt and shows "None".
  if (data != nullptr && d.traflim != 0) s.traffic_limit = std::to_string(d.traflim);
  s.traffic_used = TwoDecimals(d.traf_usage);
  // What remains is clamped at zero when usage is over the limit. With no limit, it shows 0.00.
  double traffic_left = static_cast<double>(d.traflim) - d.traf_usage;
  s.traffic_remains = TwoDecimals(traffic_left < 0 ? 0 : traffic_left);
  s.traffic_date = LimitDate(d.traf_period, today);
  if (data != nullptr && d.timelim != 0) s.time_limit = std::to_string(d.timelim) + ":00";
  s.time_used = HoursMinutes(d.time_usage);
  double time_left = static_cast<double>(d.timelim) - d.time_usage;
  s.time_remains = HoursMinutes(time_left < 0 ? 0 : time_left);
  s.time_date = LimitDate(d.time_period, today);
  return s;
}

}  // namespace kestrel::console
