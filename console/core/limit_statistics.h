// The "Limits statistics" box: a program's limits and what it used of them,
// as the service reports them (AdminGetTrafTimeData), written as the box
// shows them. Traffic in megabytes with two decimals, time as hours and
// minutes, the day the limit runs out, and "None" for a limit that is not
// set or not known (no connection to the service).
//
// The last day of a month is taken from a fixed table: 31 for months 1, 3,
// 5, 7, 8, 10 and 12, 30 for the others and 28 for February in every year.
//
// Thread safety: plain functions without state.
#pragma once

#include <optional>
#include <string>

#include "console/core/program_list.h"
#include "console/core/service_connection.h"

namespace kestrel::console {

// Each field is the text of one box; nullopt shows "None".
struct LimitStatistics {
  std::optional<std::string> traffic_limit;
  std::string traffic_used;
  std::string traffic_remains;
  std::string traffic_date;
  std::optional<std::string> time_limit;
  std::string time_used;
  std::string time_remains;
  std::string time_date;
};

// data: the service's answer, null without a connection.
LimitStatistics FormatLimitStatistics(const TrafTimeData* data, LocalDate today);

// Hours as "H:MM": whole hours, then the two-decimal fraction of an hour as
// minutes, rounded; a fraction that rounds to a full hour counts in the hours.
std::string HoursMinutes(double hours);

// The last day of a month by the fixed table.
int LastDayOfMonth(int month);

// "%d.%d.%d" of the day a limit of the period runs out: today for a day
// limit, the month's last day for a month limit, empty for another period.
std::string LimitDate(int period, LocalDate today);

}  // namespace kestrel::console
