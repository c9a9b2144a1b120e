/*
 * Builds the main window's program list from users, adding today's received and sent megabytes
 * from the period 0 row in traffic_use. Both fillers first make sure every listed program has
 * today's period 0 row in traffic_use and in time_use. They then read the list through
 * ListPrograms, using the ORDER BY that ProgramListStatement chooses. ReadProgramList does this
 * with several statements per program. ReadProgramListBulk uses two inserts over all programs and
 * one usage query, whose rows are joined to the list in memory by user_id.
 */
#include "console/core/program_list.h"

#include <cstdio>
#include <ctime>
#include <unordered_map>

namespace kestrel::console {
namespace {

constexpr char kSelectPrograms[] =
    "SELECT fullname, username, descrip, user_id, blocked FROM users";
constexpr char kSelectTrafficDay[] =
    "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and period = 0";
constexpr char kInsertTrafficDay[] = "INSERT INTO traffic_use (user_id, period) VALUES ( ?, 0)";
constexpr char kSelectTimeDay[] =
    "SELECT time_id FROM time_use WHERE \"current_time\" = (?) and user_id = (?) and period = 0";
constexpr char kInsertTimeDay[] = "INSERT INTO time_use (user_id, period) VALUES ( ?, 0)";
constexpr char kSelectUsage[] =
    "SELECT data, senddata FROM traffic_use WHERE traf_id = (?) AND period = 0";
constexpr char kSelectComputers[] = "SELECT name, descrip, group_id FROM groups";

// The bulk filler's statements: the missing rows of every program at once,
// then all of today's traffic rows in key order.
constexpr char kInsertMissingTraffic[] =
    "INSERT INTO traffic_use (user_id, period) SELECT u.user_id, 0 FROM users u WHERE NOT EXISTS "
    "(SELECT 1 FROM traffic_use t WHERE t.\"current_time\" = (?) AND t.user_id = u.user_id AND "
    "t.period = 0)";
constexpr char kInsertMissingTime[] =
    "INSERT INTO time_use (user_id, period) SELECT u.user_id, 0 FROM users u WHERE NOT EXISTS "
    "(SELECT 1 FROM time_use t WHERE t.\"current_time\" = (?) AND t.user_id = u.user_id AND "
    "t.period = 0)";
constexpr char kSelectTodayUsage[] =
    "SELECT user_id, data, senddata FROM traffic_use WHERE \"current_time\" = (?) AND period = 0 "
    "ORDER BY traf_id ASC";

uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// The key of the owner's row for today, created when missing (0 when it
// still cannot be found).
uint32_t FindOrCreateDayRow(db::ConsoleDb* db, const char* select, const char* insert,
                            uint32_t user_id, LocalDate today) {
  db->BindDate(1, today.year, today.month, today.day);
  db->BindInteger(2, user_id);
  db->ExecuteSql(select, db::kFetchLast);
  uint32_t id = Id(db->col(1));
  // When the first lookup gives 0, the insert adds a period 0 row and the same select runs again.
  // A row that is still missing after the insert gives 0.
  if (id != 0) return id;
  db->BindInteger(1, user_id);
  db->ExecuteSql(insert, db::kFetchLast);
  db->BindDate(1, today.year, today.month, today.day);
  db->BindInteger(2, user_id);
  db->ExecuteSql(select, db::kFetchLast);
  return Id(db->col(1));
}

// Opens a cursor and copies each row by column position. The cursor is closed on both the success
// and the failure path so the next statement starts clean; a failed query gives an empty list.
std::vector<ProgramRow> ListPrograms(db::ConsoleDb* db, ProgramSort sort) {
  std::vector<ProgramRow> rows;
  std::string sql = ProgramListStatement(sort);
  if (!db::Succeeded(db->ExecuteSql(sql.c_str(), db::kFetchOpen))) {
    db->CloseCursor();
    return rows;
  }
  while (db::Succeeded(db->Fetch())) {
    ProgramRow r;
    r.fullname = db->col(1);
    r.username = db->col(2);
    r.descrip = db->col(3);
    r.user_id = Id(db->col(4));
    r.blocked = db->Int(5);
    rows.push_back(std::move(r));
  }
  db->CloseCursor();
  return rows;
}

}  // namespace

// Example: kNameAscending clicked on column 0 gives kNameDescending, and on column 1 gives
// kPathAscending. kPathDescending clicked on column 1 gives kPathAscending. A click on column 2
// leaves the sort as it is.
ProgramSort SortAfterClick(ProgramSort current, int column) {
  bool by_name = current == ProgramSort::kNameAscending || current == ProgramSort::kNameDescending;
  bool ascending = current == ProgramSort::kNameAscending || current == ProgramSort::kPathAscending;
  if (column == 0) {
    if (by_name) return ascending ? ProgramSort::kNameDescending : ProgramSort::kNameAscending;
    return ProgramSort::kNameAscending;
  }
  if (column == 1) {
    if (!by_name) return ascending ? ProgramSort::kPathDescending : ProgramSort::kPathAscending;
    return ProgramSort::kPathAscending;
  }
  return current;
}

std::string ProgramListStatement(ProgramSort sort) {
  std::string sql = kSelectPrograms;
  switch (sort) {
    case ProgramSort::kNameAscending:
      return sql + " ORDER BY fullname ASC";
    case ProgramSort::kNameDescending:
      return sql + " ORDER BY fullname DESC";
    case ProgramSort::kPathAscending:
      return sql + " ORDER BY username ASC";
    case ProgramSort::kPathDescending:
      return sql + " ORDER BY username DESC";
  }
  // Reached only for a value outside the four enumerators, and the list then comes back unsorted.
  return sql;
}

LocalDate Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and the +1.
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::vector<ProgramRow> ReadProgramList(db::ConsoleDb* db, ProgramSort sort, LocalDate today) {
  std::vector<ProgramRow> rows = ListPrograms(db, sort);
  for (ProgramRow& r : rows) {
    // Only the traffic row's key is used. The time row is created only so that it exists for
    // today, and its key is discarded.
    uint32_t traf_id =
        FindOrCreateDayRow(db, kSelectTrafficDay, kInsertTrafficDay, r.user_id, today);
    FindOrCreateDayRow(db, kSelectTimeDay, kInsertTimeDay, r.user_id, today);
    db->BindInteger(1, traf_id);
    // When this read fails, the row keeps 0 megabytes received and sent.
    if (db::Succeeded(db->ExecuteSql(kSelectUsage, db::kFetchFirst))) {
      r.received = db->Real(1);
      r.sent = db->Real(2);
    }
  }
  return rows;
}

std::vector<ProgramRow> ReadProgramListBulk(db::ConsoleDb* db, ProgramSort sort, LocalDate today) {
  // Each insert adds today's period 0 row for every program that has none. These two statements
  // take the place of the per-program find-or-create.
  db->BindDate(1, today.year, today.month, today.day);
  db->ExecuteSql(kInsertMissingTraffic, db::kFetchLast);
  db->BindDate(1, today.year, today.month, today.day);
  db->ExecuteSql(kInsertMissingTime, db::kFetchLast);
  std::vector<ProgramRow> rows = ListPrograms(db, sort);
  std::unordered_map<uint32_t, std::pair<double, double>> usage;
  usage.reserve(rows.size());
  db->BindDate(1, today.year, today.month, today.day);
  if (db::Succeeded(db->ExecuteSql(kSelectTodayUsage, db::kFetchOpen))) {
    // Key order: the last row of a program is its highest key.
    while (db::Succeeded(db->Fetch())) usage[Id(db->col(1))] = {db->Real(2), db->Real(3)};
  }
  // Closed whether or not the query succeeded.
  db->CloseCursor();
  // The join by user_id keeps the order that ListPrograms returned. A program missing from the map
  // keeps 0 megabytes.
  for (ProgramRow& r : rows) {
    auto it = usage.find(r.user_id);
    if (it != usage.end()) {
      r.received = it->second.first;
      r.sent = it->second.second;
    }
  }
  return rows;
}

std::vector<ComputerRow> ReadComputerRows(db::ConsoleDb* db) {
  std::vector<ComputerRow> rows;
  if (db::Succeeded(db->ExecuteSql(kSelectComputers, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) rows.push_back({db->col(1), db->col(2), Id(db->col(3))});
  }
  db->CloseCursor();
  return rows;
}

// Adds received and sent over the given rows; an empty list gives 0 and 0.
UsageSums SumUsage(const std::vector<ProgramRow>& programs) {
  UsageSums s;
  for (const ProgramRow& r : programs) {
    s.received += r.received;
    s.sent += r.sent;
  }
  return s;
}

std::string Megabytes(double value) {
  char text[64];
  // Example: 3.14159 gives "3.14" and 0 gives "0.00".
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace kestrel::console
