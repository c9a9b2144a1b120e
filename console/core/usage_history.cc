/*
 * Builds the usage history of one program, or of every program, over 31 days and 12 months from
 * the day rows of traffic_use and time_use. ReadUsageHistory first lays out empty day and month
 * points. It then reads both tables once, starting from the earlier of the first day and the first
 * month's first day. The slot lambda routes each row's sums to its day point and its month point,
 * either of which may lie outside the window. For one program it then adds the allowances from
 * `users` according to its mode.
 */
#include "console/core/usage_history.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/core/program_limits.h"
#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

// Day rows since a date, summed per day. One program's or every program's
// (group rows carry no program).
constexpr char kTrafficOfProgram[] =
    "SELECT \"current_time\", SUM(data), SUM(senddata) FROM traffic_use WHERE user_id = (?) AND "
    "period = 0 AND \"current_time\" >= (?) GROUP BY \"current_time\"";
// `user_id > 0` sums over every program, and GROUP BY gives one row per day.
constexpr char kTrafficOfAll[] =
    "SELECT \"current_time\", SUM(data), SUM(senddata) FROM traffic_use WHERE user_id > 0 AND "
    "period = 0 AND \"current_time\" >= (?) GROUP BY \"current_time\"";
constexpr char kTimeOfProgram[] =
    "SELECT \"current_time\", SUM(data) FROM time_use WHERE user_id = (?) AND period = 0 AND "
    "\"current_time\" >= (?) GROUP BY \"current_time\"";
constexpr char kTimeOfAll[] =
    "SELECT \"current_time\", SUM(data) FROM time_use WHERE user_id > 0 AND period = 0 AND "
    "\"current_time\" >= (?) GROUP BY \"current_time\"";
constexpr char kSelectAllowances[] =
    "SELECT traflim, trafperiod, timelim, timeperiod, mode FROM users WHERE user_id = (?)";

// Converts to a day count, so subtracting two dates gives the days between them and day arithmetic
// crosses month and year ends.
std::chrono::sys_days Days(LocalDate d) {
  return std::chrono::sys_days(std::chrono::year(d.year) / std::chrono::month(d.month) /
                               std::chrono::day(d.day));
}

LocalDate FromDays(std::chrono::sys_days days) {
  std::chrono::year_month_day ymd(days);
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// A date column's text: the year in characters 1 to 4, the month in 6 and
// 7, the day in 9 and 10.
bool ParseDate(const char* text, LocalDate* out) {
  // Shorter text cannot hold the three fields, and the caller skips that row.
  if (std::strlen(text) < 10) return false;
  char part[5] = {};
  std::memcpy(part, text, 4);
  out->year = std::atoi(part);
  // Zeroing the buffer after the year leaves zeros behind the two copied bytes, so the month and
  // day reads stop after two characters. The day copy reuses the same two bytes.
  std::memset(part, 0, sizeof part);
  std::memcpy(part, text + 5, 2);
  out->month = std::atoi(part);
  std::memcpy(part, text + 8, 2);
  out->day = std::atoi(part);
  return out->year > 0 && out->month >= 1 && out->month <= 12 && out->day >= 1 && out->day <= 31;
}

// Counts months from year 0, so consecutive months differ by one across a year end. Month 12 of
// year y is y*12+11, and month 1 of year y+1 is (y+1)*12.
int MonthIndex(LocalDate d) { return d.year * 12 + d.month - 1; }

// Adds each row of a day-summing statement to the day and month it falls in.
template <typename Add>
void ReadDays(db::ConsoleDb* db, const char* sql, uint32_t user_id, LocalDate since, Add add) {
  // With a program, the id is parameter 1 and the date parameter 2. For every program, the date is
  // parameter 1.
  int n = 1;
  if (user_id != 0) db->BindInteger(n++, user_id);
  db->BindDate(n, since.year, since.month, since.day);
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      LocalDate d;
      // Rows whose date text does not parse are left out of every sum.
      if (ParseDate(db->col(1), &d)) add(d, db->Real(2), db->Real(3));
    }
  }
  // The cursor is closed whether or not the statement succeeded.
  db->CloseCursor();
}

}  // namespace

LocalDate AddDays(LocalDate date, int n) { return FromDays(Days(date) + std::chrono::days(n)); }

UsageHistory ReadUsageHistory(db::ConsoleDb* db, uint32_t user_id, LocalDate today) {
  UsageHistory h;
  // Today is the last of the 31 points, and the first day lies 30 days earlier.
  LocalDate first_day = AddDays(today, -(kHistoryDays - 1));
  for (int i = 0; i < kHistoryDays; ++i) h.days.push_back({AddDays(first_day, i)});
  int this_month = MonthIndex(today);
  int first_month = this_month - (kHistoryMonths - 1);
  for (int m = first_month; m <= this_month; ++m) {
    // Back from the month index: m/12 is the year and m%12+1 the month. For example, y*12+11 gives
    // month 12 of year y.
    h.months.push_back({LocalDate{m / 12, m % 12 + 1, 1}});
  }
  // `since` is the earlier of the two window starts, so the single read per table covers both days
  // and months.
  LocalDate since = h.months.front().date;
  if (Days(first_day) < Days(since)) since = first_day;
  auto slot = [&](LocalDate d, UsagePoint** day, UsagePoint** month) {
    long offset = (Days(d) - Days(first_day)).count();
    *day = offset >= 0 && offset < kHistoryDays ? &h.days[static_cast<size_t>(offset)] : nullptr;
    int m = MonthIndex(d) - first_month;
    *month = m >= 0 && m < kHistoryMonths ? &h.months[static_cast<size_t>(m)] : nullptr;
  };
  ReadDays(db, user_id != 0 ? kTrafficOfProgram : kTrafficOfAll, user_id, since,
           [&](LocalDate d, double received, double sent) {
             UsagePoint *day, *month;
             slot(d, &day, &month);
             for (UsagePoint* p : {day, month}) {
               if (p == nullptr) continue;
               p->received_mb += received;
               p->sent_mb += sent;
             }
           });
  ReadDays(db, user_id != 0 ? kTimeOfProgram : kTimeOfAll, user_id, since,
           [&](LocalDate d, double hours, double) {
             UsagePoint *day, *month;
             slot(d, &day, &month);
             if (day != nullptr) day->online_hours += hours;
             if (month != nullptr) month->online_hours += hours;
           });
  if (user_id != 0) {
    db->BindInteger(1, user_id);
    // The allowances stay 0 when the row is missing or the statement fails. The mode chooses which
    // pair is copied; kModeBoth copies both.
    if (db->ExecuteSql(kSelectAllowances, db::kFetchFirst) == SQL_SUCCESS) {
      int mode = db->Int(5);
      if (mode == kModeTraffic || mode == kModeBoth) {
        h.traffic_limit_mb = db->Int(1);
        h.traffic_period = db->Int(2);
      }
      if (mode == kModeTime || mode == kModeBoth) {
        h.time_limit_hours = db->Int(3);
        h.time_period = db->Int(4);
      }
    }
  }
  return h;
}

}  // namespace kestrel::console
