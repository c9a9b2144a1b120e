// The access log, the limits page's rows and the usage history on
// PostgreSQL: every order of both views is accepted and reads the same
// rows as on SQLite, and the day and month rows are found by date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/access_log.h"
#include "console/core/program_limits.h"
#include "console/core/usage_history.h"
#include "tests/db_fixture.h"

namespace kestrel::console {
namespace {

// Seeds one program with five accesses, four of them on 2026-03-05, then checks every key and
// direction of both views for that day, and finally the limit rows and the usage history, which
// are found by date.
TEST(AccessLogPostgres, EveryOrderOfBothViewsAndTheUsageHistory) {
  testing::PgServer pg;
  if (!testing::PgServer::Find(&pg)) GTEST_SKIP() << "no PostgreSQL test server (./test.sh)";
  testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  // The PostgreSQL database is added beside the SQLite one, but the test connects only to
  // kestrel_pg, so every statement below runs on PostgreSQL.
  ASSERT_TRUE(instance.AddPostgres(pg, "kestrel_pg", "_log", &error, false)) << error;
  db::ConsoleDb db;
  // ConnectLocal is expected to return 1; any other value stops the test before any SQL runs.
  ASSERT_EQ(db.ConnectLocal("kestrel_pg", instance.login()), 1);
  auto run = [&](const std::string& sql) { db.ExecuteSql(sql.c_str(), db::kFetchLast); };
  // count returns column 1 of the first row, so it fits single-value queries such as the user id
  // below.
  auto count = [&](const std::string& sql) {
    db.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db.Int(1);
  };
  // Emptying the tables first makes the row counts below exact, whatever the database held before.
  for (const char* sql :
       {"DELETE FROM users", "DELETE FROM HostAccess", "DELETE FROM _HostsMonitored",
        "DELETE FROM traffic_use", "DELETE FROM time_use",
        "INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/a')",
        "INSERT INTO _HostsMonitored (host_name) VALUES ('alpha.example'), ('beta.example')"}) {
    run(sql);
  }
  // Only one program row exists after the deletes, so this reads its id.
  uint32_t user = static_cast<uint32_t>(count("SELECT user_id FROM users"));
  // Host alpha three times, beta once; one access on the day before.
  run("INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", mb_recv, "
      "catid) SELECT " +
      std::to_string(user) +
      ", host_id, t.port, t.at, t.act, 2, 0 FROM _HostsMonitored, (VALUES ('alpha.example', 443, "
      "'2026.03.05 00:00:00', '/b'), ('alpha.example', 80, '2026.03.05 23:59:59', '/c'), "
      "('alpha.example', 80, '2026.03.04 23:59:59', '/z'), ('beta.example', 8080, '2026.03.05 "
      "12:00:00', '/a'), ('alpha.example', 81, '2026.03.05 06:00:00', '/d')) AS t(h, port, at, "
      "act) WHERE host_name = t.h");
  LogQuery q;
  // A one-day range: the 2026.03.04 23:59:59 access is left out, which leaves four page rows
  // (three for alpha, one for beta) and two site rows.
  q.first = q.last = {2026, 3, 5};
  // User id 0 reads all programs; with a single program in the table, both passes must give the
  // same counts.
  for (uint32_t who : {user, 0u}) {
    q.user_id = who;
    for (bool ascending : {true, false}) {
      for (LogSortKey key :
           {LogSortKey::kHost, LogSortKey::kAction, LogSortKey::kPort, LogSortKey::kTime}) {
        q.key = key;
        q.ascending = ascending;
        q.view = LogView::kSitesAndPages;
        // SCOPED_TRACE attaches the generated statement to any failure, so a bad ORDER BY shows
        // which key and direction produced it.
        SCOPED_TRACE(AccessLogStatement(q));
        AccessLog pages = ReadAccessLog(&db, q);
        ASSERT_EQ(pages.pages.size(), 4u);
        q.view = LogView::kSitesOnly;
        AccessLog sites = ReadAccessLog(&db, q);
        ASSERT_EQ(sites.sites.size(), 2u);
      }
    }
  }
  // By action ascending, the four texts come out as /a, /b, /c, /d, which differs from their time
  // order.
  q.view = LogView::kSitesAndPages;
  q.key = LogSortKey::kAction;
  q.ascending = true;
  std::vector<std::string> actions;
  for (const LogPageRow& r : ReadAccessLog(&db, q).pages) actions.push_back(r.action);
  EXPECT_EQ(actions, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
  q.view = LogView::kSitesOnly;
  q.key = LogSortKey::kAction;  // hits
  q.ascending = false;
  // Descending by hits puts alpha first, with three accesses of the day against beta's one. Its
  // last time is the 23:59:59 row, so the day's upper bound is inclusive.
  AccessLog sites = ReadAccessLog(&db, q);
  EXPECT_EQ(sites.sites[0].host, "alpha.example");
  EXPECT_EQ(sites.sites[0].hits, 3);
  EXPECT_EQ(sites.sites[0].last_time, "2026.03.05 23:59:59");

  // The limit rows by date, and the day rows summed per day.
  LocalDate today = Today();
  // A nonzero id means a day row was found or made for today.
  uint32_t day = FindOrCreateLimitRow(&db, nullptr, true, user, kPeriodDay, today);
  EXPECT_GT(day, 0u);
  // A second call with the same arguments must return the same id, so it finds the row by today's
  // date instead of adding another.
  EXPECT_EQ(FindOrCreateLimitRow(&db, nullptr, true, user, kPeriodDay, today), day);
  uint32_t month = FindOrCreateLimitRow(&db, nullptr, false, user, kPeriodMonth, today);
  EXPECT_EQ(FindOrCreateLimitRow(&db, nullptr, false, user, kPeriodMonth, today), month);
  // The test expects a row without a current_time to count as today; the row dated CURRENT_DATE -
  // 1 below lands on the day before.
  run("INSERT INTO traffic_use (user_id, period, data, senddata) VALUES (" + std::to_string(user) +
      ", 0, 3.5, 0.5)");
  run("INSERT INTO traffic_use (user_id, period, \"current_time\", data) VALUES (" +
      std::to_string(user) + ", 0, CURRENT_DATE - 1, 1.25)");
  run("INSERT INTO time_use (user_id, period, data) VALUES (" + std::to_string(user) +
      ", 0, 0.75)");
  UsageHistory h = ReadUsageHistory(&db, user, today);
  EXPECT_DOUBLE_EQ(h.days.back().received_mb, 3.5);
  EXPECT_DOUBLE_EQ(h.days.back().sent_mb, 0.5);
  EXPECT_DOUBLE_EQ(h.days.back().online_hours, 0.75);
  // Index 29 holds yesterday's 1.25 while back() holds today's 3.5, which puts today at index 30.
  EXPECT_DOUBLE_EQ(h.days[29].received_mb, 1.25);
  // User 0 sums all programs; with one program, the total equals its own 3.5.
  EXPECT_DOUBLE_EQ(ReadUsageHistory(&db, 0, today).days.back().received_mb, 3.5);
}

}  // namespace
}  // namespace kestrel::console
