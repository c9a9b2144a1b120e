/*
 * Reads and saves a program's property sheet against the users table and its limit rows in
 * traffic_use and time_use. Each statement binds its parameters by position on the shared
 * ConsoleDb and then runs, so the binds must come right before the ExecuteSql they belong to.
 * Block and unblock go through ServiceConnection when one is given, and update users directly when
 * it is null. Saving limits first rewrites the users row for the chosen mode. It then finds or
 * creates the current period row of each limited kind, hands those keys to the service and has it
 * reload. Last, it unblocks the program unless its block reason is 3.
 */
#include "console/core/program_limits.h"

#include <cstdlib>
#include <cstring>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

// The five columns are read by position in ReadProgramProperties, from 1 username through 5 mode.
constexpr char kSelectProgram[] =
    "SELECT users.username, users.fullname, blocked, blockreason, mode FROM users WHERE user_id "
    "= (?)";
constexpr char kUpdateName[] = "UPDATE users SET fullname = (?) WHERE user_id = (?)";
constexpr char kSelectLimits[] =
    "SELECT trafperiod, traflim, timeperiod, timelim FROM users WHERE user_id = (?) ";
// Each single-limit statement writes its mode code and zeroes the columns of the kind it does not
// limit. The two "Both" statements split the update so that each limit can be followed by its own
// row lookup, and only the time one sets mode 5.
constexpr char kSetNoLimit[] =
    "UPDATE users SET mode = 0, timelim = 0, timeperiod = 0, traflim = 0, trafperiod = 0 WHERE "
    "user_id = (?)";
constexpr char kSetTrafficOnly[] =
    "UPDATE users SET mode = 1, traflim = (?), trafperiod = (?), timelim = 0, timeperiod = 0 "
    "WHERE user_id = (?)";
constexpr char kSetTimeOnly[] =
    "UPDATE users SET mode = 4, timelim = (?), timeperiod = (?), traflim = 0, trafperiod = 0 "
    "WHERE user_id = (?)";
constexpr char kSetBothTime[] =
    "UPDATE users SET mode = 5, timelim = (?), timeperiod = (?) WHERE user_id = (?)";
constexpr char kSetBothTraffic[] =
    "UPDATE users SET traflim = (?), trafperiod = (?) WHERE user_id = (?)";
constexpr char kSelectBlockReason[] = "SELECT blockreason FROM users WHERE user_id = (?)";
constexpr char kUnblockUser[] = "UPDATE users SET blocked = 0 WHERE user_id = (?)";
constexpr char kBlockUser[] = "UPDATE users SET blocked = 1, blockreason = (?) WHERE user_id = (?)";

// The statements of one table's limit rows.
struct LimitRowStatements {
  // Indexed by the period code itself, so only 1 (day) and 2 (month) are valid.
  // FindOrCreateLimitRow returns before indexing with any other value.
  const char* select_today[3];  // by period; [0] unused
  const char* insert[3];
  // Ordered by key so that a last-row fetch gives the program's newest month row.
  const char* select_month_rows;
};

constexpr LimitRowStatements kTrafficRows = {
    {nullptr,
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = "
     "1 ORDER BY traf_id",
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = "
     "2 ORDER BY traf_id"},
    {nullptr, "INSERT INTO traffic_use (user_id, period) VALUES ( ?, 1)",
     "INSERT INTO traffic_use (user_id, period) VALUES ( ?, 2)"},
    "SELECT traf_id, \"current_time\" FROM traffic_use WHERE user_id = (?) and period = 2 ORDER BY "
    "traf_id",
};

constexpr LimitRowStatements kTimeRows = {
    {nullptr,
     "SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 1 "
     "ORDER BY time_id",
     "SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 2 "
     "ORDER BY time_id"},
    {nullptr, "INSERT INTO time_use (user_id, period) VALUES ( ?, 1)",
     "INSERT INTO time_use (user_id, period) VALUES ( ?, 2)"},
    "SELECT time_id, \"current_time\" FROM time_use WHERE user_id = (?) and period = 2 ORDER BY "
    "time_id",
};

// Converts text to a key. Text that does not start with a digit gives 0, which callers treat as no
// row.
uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// The key of the last row the select returns for today's date and this program, or 0 when there is
// none.
uint32_t SelectToday(db::ConsoleDb* db, const char* sql, uint32_t user_id, LocalDate today) {
  db->BindDate(1, today.year, today.month, today.day);
  db->BindInteger(2, user_id);
  db->ExecuteSql(sql, db::kFetchLast);
  return Id(db->col(1));
}

// The program's last period 2 row when it was made in this month, else 0.
uint32_t CurrentMonthRow(db::ConsoleDb* db, const char* sql, uint32_t user_id, LocalDate today) {
  db->BindInteger(1, user_id);
  db->ExecuteSql(sql, db::kFetchLast);
  uint32_t id = Id(db->col(1));
  const char* date = db->col(2);
  // A date shorter than 7 characters cannot hold a year and a month, so it counts as no row. The
  // buffers are zero-filled so that atoi sees terminated strings.
  if (id == 0 || std::strlen(date) < 7) return 0;
  // Characters 1 to 4 are the year, 6 and 7 the month.
  char year[5] = {}, month[3] = {};
  std::memcpy(year, date, 4);
  std::memcpy(month, date + 5, 2);
  if (std::atoi(year) == today.year && std::atoi(month) == today.month) return id;
  return 0;
}

int BlockReason(db::ConsoleDb* db, uint32_t user_id) {
  db->BindInteger(1, user_id);
  db->ExecuteSql(kSelectBlockReason, db::kFetchFirst);
  return db->Int(1);
}

// Clamps a negative int to 0 before it is bound as unsigned, so -1 binds as 0 rather than wrapping
// to 4294967295.
uint32_t U(int value) { return static_cast<uint32_t>(value < 0 ? 0 : value); }

}  // namespace

// Only the first row is read. A failed select leaves out untouched and returns false.
bool ReadProgramProperties(db::ConsoleDb* db, uint32_t user_id, ProgramProperties* out) {
  db->BindInteger(1, user_id);
  if (db->ExecuteSql(kSelectProgram, db::kFetchFirst) != SQL_SUCCESS) return false;
  out->username = db->col(1);
  out->fullname = db->col(2);
  out->blocked = db->Int(3);
  out->blockreason = db->Int(4);
  out->mode = db->Int(5);
  return true;
}

// Example: blocked 1 with reason 2 gives kBlockedByLimits, ticked and greyed. Blocked 1 with
// reason 3 or 0 gives kBlockedManually, ticked and still editable. Any blocked value other than 1
// counts as granted.
AccessState AccessStateFor(int blocked, int blockreason) {
  if (blocked != 1) return {AccessStatus::kGranted, false, true};
  if (blockreason == kReasonGroup) return {AccessStatus::kBlockedByGroup, true, false};
  if (blockreason == kReasonLimits) return {AccessStatus::kBlockedByLimits, true, false};
  return {AccessStatus::kBlockedManually, true, true};
}

// With a service, the whole block is handed to ServiceConnection, which also receives db. The
// direct update of users runs only when there is no service.
void BlockProgram(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id, int reason) {
  if (service != nullptr) {
    service->BlockUser(db, static_cast<int32_t>(user_id), reason);
    return;
  }
  db->BindInteger(1, U(reason));
  db->BindInteger(2, user_id);
  db->ExecuteSql(kBlockUser, db::kFetchFirst);
}

void UnblockProgram(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id) {
  if (service != nullptr) {
    service->UnblockUser(db, static_cast<int32_t>(user_id));
    return;
  }
  db->BindInteger(1, user_id);
  db->ExecuteSql(kUnblockUser, db::kFetchFirst);
}

void SaveMainProperties(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id,
                        const std::string& fullname, bool deny, int blockreason_at_open) {
  // The name is written before the block state. A block writes back the reason read at opening, so
  // a program blocked by its group or its limits keeps that reason.
  db->BindText(1, fullname);
  db->BindInteger(2, user_id);
  db->ExecuteSql(kUpdateName, db::kFetchFirst);
  if (deny) {
    BlockProgram(db, service, user_id, blockreason_at_open);
  } else {
    UnblockProgram(db, service, user_id);
  }
}

// Only modes 1, 4 and 5 fill in a limit. Mode 0, an unknown mode or a failed select returns the
// defaults: both limits off and both periods set to day.
ProgramLimits ReadProgramLimits(db::ConsoleDb* db, uint32_t user_id, int mode) {
  ProgramLimits l;
  db->BindInteger(1, user_id);
  if (db->ExecuteSql(kSelectLimits, db::kFetchFirst) != SQL_SUCCESS) return l;
  int trafperiod = db->Int(1), traflim = db->Int(2);
  int timeperiod = db->Int(3), timelim = db->Int(4);
  if (mode == kModeTraffic || mode == kModeBoth) {
    l.limit_traffic = true;
    // Any stored period other than 2 shows as day, so the 0 of a cleared row opens as day.
    l.traffic_period = trafperiod == kPeriodMonth ? kPeriodMonth : kPeriodDay;
    l.megabytes = traflim;
  }
  if (mode == kModeTime || mode == kModeBoth) {
    l.limit_time = true;
    l.time_period = timeperiod == kPeriodMonth ? kPeriodMonth : kPeriodDay;
    l.hours = timelim;
  }
  return l;
}

// Example: "12abc" gives 12, and "-5" and "abc" give 0. A value above 2147483647, possible where
// long is 64-bit, is capped at 2147483647.
int LimitFromText(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 0) return 0;
  return value > 0x7fffffff ? 0x7fffffff : static_cast<int>(value);
}

uint32_t FindOrCreateLimitRow(db::ConsoleDb* db, ServiceConnection* service, bool traffic,
                              uint32_t user_id, int period, LocalDate today) {
  const LimitRowStatements& s = traffic ? kTrafficRows : kTimeRows;
  // A day row is reused only if one exists for today's date. A month row is reused only if the
  // newest one was made in the current year and month.
  if (period == kPeriodDay) {
    uint32_t id = SelectToday(db, s.select_today[1], user_id, today);
    if (id != 0) return id;
  } else if (period == kPeriodMonth) {
    uint32_t id = CurrentMonthRow(db, s.select_month_rows, user_id, today);
    if (id != 0) return id;
  } else {
    return 0;
  }
  // With no current row, a new one is inserted and its key is read back through today's select for
  // the period. The new row is therefore found only when its current_time equals today.
  db->BindInteger(1, user_id);
  db->ExecuteSql(s.insert[period], db::kFetchFirst);
  // A new limit period renews the allowance, except for a program blocked
  // by hand to stay blocked whatever its limits.
  if (BlockReason(db, user_id) != kReasonKeptBlocked) UnblockProgram(db, service, user_id);
  return SelectToday(db, s.select_today[period], user_id, today);
}

void SaveProgramLimits(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id,
                       const ProgramLimits& l, LocalDate today) {
  // Binds limit, period and program in the order all four update statements expect. U keeps
  // negative values from wrapping.
  auto update = [db, user_id](const char* sql, int limit, int period) {
    db->BindInteger(1, U(limit));
    db->BindInteger(2, U(period));
    db->BindInteger(3, user_id);
    db->ExecuteSql(sql, db::kFetchFirst);
  };
  auto traffic_row = [&] {
    uint32_t id = FindOrCreateLimitRow(db, service, true, user_id, l.traffic_period, today);
    if (service != nullptr) service->TrafAdd(static_cast<int32_t>(id));
  };
  auto time_row = [&] {
    uint32_t id = FindOrCreateLimitRow(db, service, false, user_id, l.time_period, today);
    if (service != nullptr) service->TimeAdd(static_cast<int32_t>(id));
  };
  // Example: a time-only limit of 3 hours per month runs kSetTimeOnly with mode 4, limit 3 and
  // period 2. It then finds or creates the month row in time_use and sends that row's key with
  // TimeAdd.
  if (!l.limit_traffic && !l.limit_time) {
    db->BindInteger(1, user_id);
    db->ExecuteSql(kSetNoLimit, db::kFetchFirst);
  } else if (l.limit_traffic && !l.limit_time) {
    update(kSetTrafficOnly, l.megabytes, l.traffic_period);
    traffic_row();
  } else if (!l.limit_traffic) {
    update(kSetTimeOnly, l.hours, l.time_period);
    time_row();
  } else {
    // With both limits, the time update sets mode 5 and the traffic update then leaves mode as it
    // is. Each update is followed by its own row lookup and service notice.
    update(kSetBothTime, l.hours, l.time_period);
    time_row();
    update(kSetBothTraffic, l.megabytes, l.traffic_period);
    traffic_row();
  }
  // This runs after every branch, including no limits. The service reloads the program's limits,
  // and the program is unblocked unless its reason is 3.
  if (service != nullptr) service->ReloadLimitData(static_cast<int32_t>(user_id), 0);
  if (BlockReason(db, user_id) != kReasonKeptBlocked) UnblockProgram(db, service, user_id);
}

}  // namespace kestrel::console
