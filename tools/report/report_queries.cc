/*
 * Fills ReportData from the database through ForEachRow and date conditions built from
 * data->period, which must be set before any call. ReadPrograms reads every program and adds
 * summed day usage, visit counts and the current allowance rows, then keeps the programs that have
 * something to show and sorts them by traffic. ReadHosts groups the journaled visits by host name
 * and keeps the top ones. ReadRefusals lists refused visits with a reason from RefusalReasons.
 */
#include "tools/report/report_queries.h"

#include <algorithm>
#include <map>
#include <utility>

#include "database/odbc_util.h"
#include "tools/report/refusal_reasons.h"

namespace kestrel::report {
namespace {

// The day rows' condition on "current_time" for [from, to].
std::string DayRange(const Date& from, const Date& to) {
  // Half-open range: 2026-12-01 to 2026-12-09 gives >= '2026-12-01' AND < '2026-12-10', so rows at
  // any time of the last day are included.
  return "\"current_time\" >= '" + DateText(from) + "' AND \"current_time\" < '" +
         DateText(NextDay(to)) + "'";
}

// The journal's condition on access_time for the period.
std::string JournalRange(const Period& p, const char* table) {
  // table is a column prefix, such as "a." or "", giving a.access_time or access_time.
  std::string column = std::string(table) + "access_time";
  // Closed range on the text: '2026.12.01 00:00:00' to '2026.12.09 23:59:59'.
  return column + " >= '" + JournalDateText(p.from) + " 00:00:00' AND " + column + " <= '" +
         JournalDateText(p.to) + " 23:59:59'";
}

// Runs a SELECT and calls row() for each row; false with *error when the
// statement fails.
template <typename Row>
bool ForEachRow(db::ConsoleDb* db, const std::string& sql, std::string* error, Row row) {
  if (db->ExecuteSql(sql.c_str(), db::kFetchOpen) != SQL_SUCCESS) {
    // An empty driver message is replaced by "failed", so the error always ends with a reason.
    std::string why = db::Diagnostics(SQL_HANDLE_STMT, db->handle());
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    *error = "cannot read the database (" + sql + "): " + (why.empty() ? "failed" : why);
    db->CloseCursor();
    return false;
  }
  while (db::Succeeded(db->Fetch())) row();
  db->CloseCursor();
  return true;
}

// The current period rows of every program's allowances in one of the two
// usage tables: the row of the period's last day (period 1) and of its
// month (period 2); the last row in key order wins, as the service's lookup
// takes it.
bool ReadAllowanceRows(db::ConsoleDb* db, const char* table, const char* key, const Date& last,
                       std::map<std::pair<int, int>, std::pair<double, bool>>* rows,
                       std::string* error) {
  // A month row is any row dated from the first day of last's month up to, but not including, the
  // first day of the next month.
  Date month_first{last.year, last.month, 1};
  std::string sql = std::string("SELECT user_id, period, data, blocked FROM ") + table +
                    " WHERE user_id > 0 AND ((period = 1 AND " + DayRange(last, last) +
                    ") OR (period = 2 AND \"current_time\" >= '" + DateText(month_first) +
                    "' AND \"current_time\" < '" + DateText(NextMonth(last)) + "')) ORDER BY " +
                    key;
  // Keyed by (user_id, period); with ORDER BY key, a later row overwrites an earlier one for the
  // same pair.
  return ForEachRow(db, sql, error, [&] {
    (*rows)[{db->Int(1), db->Int(2)}] = {db->Real(3), db->Int(4) == 1};
  });
}

void ApplyRow(const std::map<std::pair<int, int>, std::pair<double, bool>>& rows, int user_id,
              Allowance* a) {
  auto it = rows.find({user_id, a->period});
  // With no current row, used stays 0 and used_up stays false.
  if (it == rows.end()) return;
  a->used = it->second.first;
  a->used_up = it->second.second;
}

}  // namespace

bool ReadPrograms(db::ConsoleDb* db, ReportData* data, std::string* error) {
  const Period& p = data->period;
  std::vector<ProgramUsage> all;
  std::map<int, size_t> by_id;
  if (!ForEachRow(db,
                  "SELECT user_id, username, fullname, blocked, blockreason, mode, traflim, "
                  "trafperiod, timelim, timeperiod FROM users ORDER BY user_id",
                  error, [&] {
                    ProgramUsage u;
                    u.user_id = db->Int(1);
                    u.name = db->col(2);
                    u.fullname = db->col(3);
                    u.blocked = db->Int(4);
                    u.blockreason = db->Int(5);
                    int mode = db->Int(6);
                    // mode 1 sets a traffic allowance, mode 4 a time allowance and mode 5 both;
                    // any other mode leaves the limits at 0, meaning none.
                    if (mode == 1 || mode == 5) u.traffic = {db->Int(7), db->Int(8)};
                    if (mode == 4 || mode == 5) u.time = {db->Int(9), db->Int(10)};
                    // Later per-program rows find their ProgramUsage through by_id; rows for
                    // user_ids missing from users get nullptr from with() and are dropped.
                    by_id[u.user_id] = all.size();
                    all.push_back(std::move(u));
                  })) {
    return false;
  }
  // Counted before filtering, so the figure covers every users row.
  data->known_programs = static_cast<int>(all.size());
  auto with = [&](int user_id) -> ProgramUsage* {
    auto it = by_id.find(user_id);
    return it == by_id.end() ? nullptr : &all[it->second];
  };
  std::string range = DayRange(p.from, p.to);
  // Only period 0 day rows are summed over the range, and user_id 0 or below is skipped; the visit
  // count uses access_time with an empty prefix because that table has no alias.
  if (!ForEachRow(db,
                  "SELECT user_id, SUM(data), SUM(senddata) FROM traffic_use WHERE period = 0 "
                  "AND user_id > 0 AND " +
                      range + " GROUP BY user_id",
                  error,
                  [&] {
                    if (ProgramUsage* u = with(db->Int(1))) {
                      u->recv_mb = db->Real(2);
                      u->sent_mb = db->Real(3);
                    }
                  }) ||
      !ForEachRow(db,
                  "SELECT user_id, SUM(data) FROM time_use WHERE period = 0 AND user_id > 0 AND " +
                      range + " GROUP BY user_id",
                  error,
                  [&] {
                    if (ProgramUsage* u = with(db->Int(1))) u->hours = db->Real(2);
                  }) ||
      !ForEachRow(db,
                  "SELECT user_id, COUNT(*) FROM HostAccess WHERE " + JournalRange(p, "") +
                      " GROUP BY user_id",
                  error, [&] {
                    if (ProgramUsage* u = with(db->Int(1))) u->visits = db->Int(2);
                  })) {
    return false;
  }
  std::map<std::pair<int, int>, std::pair<double, bool>> traffic_rows, time_rows;
  // Allowance rows are always taken at the period's last day, p.to, whatever the first day is.
  if (!ReadAllowanceRows(db, "traffic_use", "traf_id", p.to, &traffic_rows, error) ||
      !ReadAllowanceRows(db, "time_use", "time_id", p.to, &time_rows, error)) {
    return false;
  }
  for (ProgramUsage& u : all) {
    // Only an allowance with a limit looks up its row.
    if (u.traffic.limit > 0) ApplyRow(traffic_rows, u.user_id, &u.traffic);
    if (u.time.limit > 0) ApplyRow(time_rows, u.user_id, &u.time);
    bool used = u.recv_mb > 0 || u.sent_mb > 0 || u.hours > 0 || u.visits > 0;
    // A program stays in the report when it has usage, visits, a block or an allowance; the rest
    // count only in known_programs.
    if (used || u.blocked != 0 || u.traffic.limit > 0 || u.time.limit > 0) {
      data->programs.push_back(std::move(u));
    }
  }
  // Most traffic (received plus sent) first, ties broken by name; the sort is stable, so programs
  // with equal keys keep their user_id order.
  std::stable_sort(data->programs.begin(), data->programs.end(),
                   [](const ProgramUsage& a, const ProgramUsage& b) {
                     double ta = a.recv_mb + a.sent_mb, tb = b.recv_mb + b.sent_mb;
                     if (ta != tb) return ta > tb;
                     return a.name < b.name;
                   });
  return true;
}

bool ReadHosts(db::ConsoleDb* db, int top, ReportData* data, std::string* error) {
  // Category names are read once and joined to hosts by catid in memory.
  std::map<int, std::string> categories;
  if (!ForEachRow(db, "SELECT cat_id, cat_name FROM _Categories", error,
                  [&] { categories[db->Int(1)] = db->col(2); })) {
    return false;
  }
  std::vector<HostVisits> hosts;
  // Visits join the monitored hosts by accesshost_id and are grouped by name, so host rows that
  // share a name count as one host, and MAX(catid) picks one category for each. A second statement
  // counts every visit in the period, including visits with no matching host row.
  if (!ForEachRow(db,
                  "SELECT h.host_name, COUNT(*), SUM(a.blocked), SUM(a.mb_recv), SUM(a.mb_send), "
                  "MAX(a.catid), COUNT(DISTINCT a.user_id) FROM HostAccess a, _HostsMonitored h "
                  "WHERE a.accesshost_id = h.host_id AND " +
                      JournalRange(data->period, "a.") + " GROUP BY h.host_name",
                  error,
                  [&] {
                    HostVisits h;
                    h.host = db->col(1);
                    h.visits = db->Int(2);
                    h.refused = db->Int(3);
                    h.kb_recv = db->Real(4);
                    h.kb_sent = db->Real(5);
                    h.catid = db->Int(6);
                    h.programs = db->Int(7);
                    auto it = categories.find(h.catid);
                    if (it != categories.end()) h.category = it->second;
                    hosts.push_back(std::move(h));
                  }) ||
      !ForEachRow(db, "SELECT COUNT(*) FROM HostAccess WHERE " + JournalRange(data->period, ""),
                  error, [&] { data->visits = db->Int(1); })) {
    return false;
  }
  // Most visited first, ties broken by host name, before the list is cut to the top entries.
  std::sort(hosts.begin(), hosts.end(), [](const HostVisits& a, const HostVisits& b) {
    if (a.visits != b.visits) return a.visits > b.visits;
    return a.host < b.host;
  });
  // host_count is taken before truncation; a top of 0 or less keeps every host.
  data->host_count = static_cast<int>(hosts.size());
  if (top > 0 && hosts.size() > static_cast<size_t>(top)) hosts.resize(static_cast<size_t>(top));
  data->hosts = std::move(hosts);
  return true;
}

bool ReadRefusals(db::ConsoleDb* db, ReportData* data, std::string* error) {
  RefusalReasons reasons;
  if (!reasons.Load(db, error)) return false;
  // LEFT JOINs keep a refusal even when its program or host row is missing.
  return ForEachRow(
      db,
      "SELECT a.access_time, a.user_id, u.username, h.host_name, a.port, a.\"action\", a.catid, "
      "a.accesshost_id FROM HostAccess a LEFT JOIN users u ON a.user_id = u.user_id LEFT JOIN "
      "_HostsMonitored h ON a.accesshost_id = h.host_id WHERE a.blocked = 1 AND " +
          JournalRange(data->period, "a.") + " ORDER BY a.access_time",
      error, [&] {
        Refusal r;
        r.time = db->col(1);
        r.program = db->col(3);
        r.host = db->col(4);
        r.port = db->Int(5);
        r.action = db->col(6);
        // Passes user_id, host name, accesshost_id and catid in the order Why takes them.
        r.why = reasons.Why(db->Int(2), r.host, db->Int(8), db->Int(7));
        data->refusals.push_back(std::move(r));
      });
}

}  // namespace kestrel::report
