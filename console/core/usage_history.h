// A program's use of the Internet over time, or the whole computer's: the
// megabytes received and sent and the hours online for each of the last 31
// days and each of the last 12 months, summed from the day rows (period 0)
// of traffic_use and time_use that the service writes, with the program's
// traffic and time allowances.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <vector>

#include "console/core/program_list.h"
#include "database/console_db.h"

namespace kestrel::console {

inline constexpr int kHistoryDays = 31;
inline constexpr int kHistoryMonths = 12;

struct UsagePoint {
  LocalDate date;  // the day, or the month's first day
  double received_mb = 0;
  double sent_mb = 0;
  double online_hours = 0;
};

struct UsageHistory {
  std::vector<UsagePoint> days;    // kHistoryDays, the oldest first, today last
  std::vector<UsagePoint> months;  // kHistoryMonths, the oldest first, this month last
  // The program's allowances (users.traflim/trafperiod, timelim/timeperiod);
  // 0 where none is set and for the whole computer.
  int traffic_limit_mb = 0;
  int traffic_period = 0;
  int time_limit_hours = 0;
  int time_period = 0;
};

// user_id 0: every program together.
UsageHistory ReadUsageHistory(db::ConsoleDb* db, uint32_t user_id, LocalDate today);

// The day n days before the date (n may be negative).
LocalDate AddDays(LocalDate date, int n);

}  // namespace kestrel::console
