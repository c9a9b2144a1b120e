/*
 * Finds or creates the traffic_use and time_use rows that a user or group is charged to, and loads
 * those rows' amounts, blocked flags and billing entries into the in-memory records. Each table
 * and owner kind has its own RowStatements set. FindOrCreate looks up a row by today's date for
 * periods 0 and 1, and for period 2 takes the owner's last period-2 row if it is dated this month.
 * It inserts a row when none is found. LoadUserLimitState and LoadGroupLimitState then read the
 * found rows through LoadPeriodRow, which fills the billing arrays through LoadBills.
 */
#include "service/accounts/usage_rows.h"

#include <cstring>

#include "platform/local_time.h"
#include "platform/text_number.h"

namespace kestrel::service {
namespace {

// The statements of one table, owner and key.
struct RowStatements {
  // Indexed by period. A nullptr entry means this owner kind has no row of that period, and
  // FindOrCreate then returns 0.
  const char* select_today[3];  // by period 0, 1, 2
  const char* insert[3];
  // Both period-2 queries order by the same key and are run with last-row fetches, so they read
  // the id and the date of one row.
  const char* select_period2_ids;
  const char* select_period2_dates;
};

const RowStatements kUserTraffic = {
    {"SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = "
     "0 "
     "ORDER BY traf_id",
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = "
     "1 "
     "ORDER BY traf_id",
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = "
     "2 "
     "ORDER BY traf_id"},
    {"INSERT INTO traffic_use (user_id, period) VALUES ( ?, 0)",
     "INSERT INTO traffic_use (user_id, period) VALUES ( ?, 1)",
     "INSERT INTO traffic_use (user_id, period) VALUES ( ?, 2)"},
    "SELECT traf_id FROM traffic_use WHERE user_id = (?) and period = 2 ORDER BY traf_id",
    "SELECT \"current_time\" FROM traffic_use WHERE user_id = (?) and period = 2 ORDER BY traf_id",
};

const RowStatements kUserTime = {
    {"SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 0 "
     "ORDER BY time_id",
     "SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 1 "
     "ORDER BY time_id",
     "SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 2 "
     "ORDER BY time_id"},
    {"INSERT INTO time_use (user_id, period) VALUES ( ?, 0)",
     "INSERT INTO time_use (user_id, period) VALUES ( ?, 1)",
     "INSERT INTO time_use (user_id, period) VALUES ( ?, 2)"},
    "SELECT time_id FROM time_use WHERE user_id = (?) and period = 2 ORDER BY time_id",
    "SELECT \"current_time\" FROM time_use WHERE user_id = (?) and period = 2 ORDER BY time_id",
};

// Groups have no period-0 statistics row, so their period-0 slots are nullptr.
const RowStatements kGroupTraffic = {
    {nullptr,
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and group_id = (?) and period = "
     "1 ORDER BY traf_id",
     "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and group_id = (?) and period = "
     "2 ORDER BY traf_id"},
    {nullptr, "INSERT INTO traffic_use (group_id, period) VALUES ( ?, 1)",
     "INSERT INTO traffic_use (group_id, period) VALUES ( ?, 2)"},
    "SELECT traf_id FROM traffic_use WHERE group_id = (?) and period = 2 ORDER BY traf_id",
    "SELECT \"current_time\" FROM traffic_use WHERE group_id = (?) and period = 2 ORDER BY traf_id",
};

// Returns the key of the owner's last row dated today for the statement's period; FindOrCreate
// treats 0 as no row.
int32_t SelectToday(const Accounts& a, const char* sql, int32_t owner) {
  platform::LocalTime today = platform::NowLocal();
  auto q = a.Q();
  q.BindDate(1, today.year, today.month, today.day);
  q.BindInteger(2, static_cast<uint32_t>(owner));
  q.Exec(sql, db::kFetchLast);
  return q.Int(1);
}

void Insert(const Accounts& a, const char* sql, int32_t owner) {
  auto q = a.Q();
  q.BindInteger(1, static_cast<uint32_t>(owner));
  q.Exec(sql, db::kFetchLast);
}

// Period 2: the owner's last period-2 row, if it belongs to this month.
int32_t CurrentMonthRow(const Accounts& a, const RowStatements& s, int32_t owner) {
  int32_t id;
  char date[32] = {};
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(owner));
    q.Exec(s.select_period2_ids, db::kFetchLast);
    id = q.Int(1);
    q.Exec(s.select_period2_dates, db::kFetchLast);
    // The copy is capped at 31 bytes, so date stays terminated whatever length the column has.
    std::memcpy(date, q.col(1), strnlen(q.col(1), sizeof date - 1));
  }
  // Characters 1 to 4 are the year, 6 and 7 the month.
  char year[5] = {}, month[3] = {};
  std::memcpy(year, date, 4);
  if (std::strlen(date) >= 7) std::memcpy(month, date + 5, 2);
  platform::LocalTime today = platform::NowLocal();
  // Only the year and month are compared, so a row from any earlier day of this month is reused;
  // returning 0 makes FindOrCreate insert a new row.
  if (platform::AtoI(year) == today.year && platform::AtoI(month) == today.month) return id;
  return 0;
}

using Unblock = void (*)(const Accounts&, int32_t);

// Returns a row id for period 0, 1 or 2, and 0 for any other period. A missing row is inserted and
// then read back with a second lookup, which supplies the new id. Creating a period-1 or period-2
// row calls unblock, which clears the owner's blocked flag in the database and in memory; period 0
// never unblocks.
int32_t FindOrCreate(const Accounts& a, const RowStatements& s, int32_t owner, int32_t period,
                     Unblock unblock) {
  if (period == 0 || period == 1) {
    if (s.select_today[period] == nullptr) return 0;
    int32_t id = SelectToday(a, s.select_today[period], owner);
    if (id != 0) return id;
    Insert(a, s.insert[period], owner);
    // A new limit period renews the allowance.
    if (period == 1) unblock(a, owner);
    return SelectToday(a, s.select_today[period], owner);
  }
  if (period == 2) {
    int32_t id = CurrentMonthRow(a, s, owner);
    if (id != 0) return id;
    Insert(a, s.insert[2], owner);
    unblock(a, owner);
    // The new month row is read back through the period-2 select that binds today's date, not
    // through CurrentMonthRow.
    return SelectToday(a, s.select_today[2], owner);
  }
  return 0;
}

// Reads a period row's billing rows into entries (at most 50 kept).
void LoadBills(const Accounts& a, const char* sql, int32_t row_id, BillingEntry* entries,
               int32_t* count) {
  auto q = a.Q();
  q.BindInteger(1, static_cast<uint32_t>(row_id));
  q.Exec(sql, db::kFetchOpen);
  while (db::Succeeded(q.Fetch())) {
    // Rows past kMaxBills are still fetched, so the cursor is drained before Close. The count is
    // not reset here, so new entries follow any already held.
    if (*count >= kMaxBills) continue;  // read and ignored
    BillingEntry& b = entries[(*count)++];
    b.bill_id = q.Int(1);
    b.data = q.Real(2);
    b.usage = q.Real(3);
    b.closed = q.Int(4);
  }
  q.Close();
}

// A limit-period row's amount used and blocked flag, and its billing rows.
void LoadPeriodRow(const Accounts& a, const char* row_sql, const char* bills_sql, int32_t row_id,
                   double* data, int32_t* blocked, BillingEntry* bills, int32_t* bill_count) {
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(row_id));
    q.Exec(row_sql, db::kFetchFirst);
    *data = q.Real(1);
    *blocked = q.Int(2);
  }
  LoadBills(a, bills_sql, row_id, bills, bill_count);
}

constexpr char kTrafficPeriodRow[] = "SELECT data, blocked FROM traffic_use WHERE traf_id = (?)";
constexpr char kTrafficBills[] =
    "SELECT bill_id, data, \"usage\", closed FROM billing WHERE trafid = (?) ORDER BY bill_id";

}  // namespace

// A new user limit row unblocks the user.
int32_t FindOrCreateTrafficRow(const Accounts& a, int32_t user_id, int32_t period) {
  return FindOrCreate(a, kUserTraffic, user_id, period, UnblockUser);
}

int32_t FindOrCreateTimeRow(const Accounts& a, int32_t user_id, int32_t period) {
  return FindOrCreate(a, kUserTime, user_id, period, UnblockUser);
}

int32_t FindOrCreateGroupTrafficRow(const Accounts& a, int32_t group_id) {
  int32_t period;
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(group_id));
    // The period comes from the groups table, not from the in-memory GroupRecord.
    q.Exec("SELECT trafperiod FROM groups WHERE group_id = (?) ", db::kFetchLast);
    period = q.Int(1);
  }
  // Anything but a day, a missing group too, is a month.
  return FindOrCreate(a, kGroupTraffic, group_id, period == 1 ? 1 : 2, UnblockGroup);
}

// Binds the user's day rows, then by mode the traffic limit row (modes 1 and 5) and the time limit
// row (modes 4 and 5), loading amounts, blocked flags and billing entries.
void LoadUserLimitState(const Accounts& a, _IPSTAT* u) {
  int32_t id = u->user_id;
  u->day_traf_id = FindOrCreateTrafficRow(a, id, 0);
  u->day_time_id = FindOrCreateTimeRow(a, id, 0);
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(u->day_traf_id));
    q.Exec("SELECT data, senddata FROM traffic_use WHERE traf_id = (?)", db::kFetchFirst);
    u->day_data = q.Real(1);
    u->day_senddata = q.Real(2);
    // The query object is reused: rebinding parameter 1 replaces the traffic row id with the time
    // row id.
    q.BindInteger(1, static_cast<uint32_t>(u->day_time_id));
    q.Exec("SELECT data FROM time_use WHERE time_id = (?)", db::kFetchFirst);
    u->day_time = q.Real(1);
  }
  // A limit's period is a day (1) or a month (2). Period 0 would be the
  // statistics row itself, so a limit without a period charges no row and
  // counts in memory only.
  auto limit_period = [](int32_t p) { return p == 1 || p == 2 ? p : -1; };
  if (u->mode == 1 || u->mode == 5) {
    u->period_traf_id = FindOrCreateTrafficRow(a, id, limit_period(u->trafperiod));
    LoadPeriodRow(a, kTrafficPeriodRow, kTrafficBills, u->period_traf_id, &u->period_traffic,
                  &u->traffic_blocked, u->traffic_bills, &u->traffic_bill_count);
  }
  if (u->mode == 4 || u->mode == 5) {
    u->period_time_id = FindOrCreateTimeRow(a, id, limit_period(u->timeperiod));
    LoadPeriodRow(
        a, "SELECT data, blocked FROM time_use WHERE time_id = (?)",
        "SELECT bill_id, data, \"usage\", closed FROM billing WHERE time_id = (?) ORDER BY bill_id",
        u->period_time_id, &u->period_time, &u->time_blocked, u->time_bills, &u->time_bill_count);
  }
}

// This loader resets the bill count itself, so repeated calls do not append to old entries.
void LoadGroupLimitState(const Accounts& a, GroupRecord* g) {
  g->bill_count = 0;
  g->traf_id = FindOrCreateGroupTrafficRow(a, g->group_id);
  LoadPeriodRow(a, kTrafficPeriodRow, kTrafficBills, g->traf_id, &g->period_traffic, &g->blocked,
                g->bills, &g->bill_count);
}

}  // namespace kestrel::service
