// The program list on PostgreSQL: the bulk statements read the same list as
// the find per program, and both create today's rows of every program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/program_list.h"
#include "tests/db_fixture.h"

namespace kestrel::console {
namespace {

// Skipped when no PostgreSQL test server is found. The instance registers an SQLite database and a
// PostgreSQL one, and the console connects to the PostgreSQL one with the instance's login.
TEST(ProgramListPostgres, BulkStatementsReadTheSameListAsTheFindPerProgram) {
  testing::PgServer pg;
  if (!testing::PgServer::Find(&pg)) GTEST_SKIP() << "no PostgreSQL test server (./test.sh)";
  testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  ASSERT_TRUE(instance.AddPostgres(pg, "kestrel_pg", "_console", &error, false)) << error;
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel_pg", instance.login()), 1);
  auto run = [&](const std::string& sql) { db.ExecuteSql(sql.c_str(), db::kFetchLast); };
  auto count = [&](const std::string& sql) {
    db.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db.Int(1);
  };
  run("DELETE FROM users");
  run("DELETE FROM traffic_use");
  run("DELETE FROM time_use");
  // 40 programs named app1 to app40 with paths /bin/99 down to /bin/60, so name order and path
  // order run opposite ways and the four sorts give different lists.
  run("INSERT INTO users (fullname, username) SELECT 'app' || i, '/bin/' || (100 - i) FROM "
      "generate_series(1, 40) AS i");
  // Some programs have rows from an earlier day, one has today's with usage.
  run("INSERT INTO traffic_use (user_id, period, \"current_time\", data) SELECT user_id, 0, "
      "DATE '2020-01-01', 9 FROM users WHERE fullname LIKE 'app1%'");
  // app7's row carries the only usage for the current day, so the received total of every list is
  // 2.50.
  run("INSERT INTO traffic_use (user_id, period, data, senddata) SELECT user_id, 0, 2.5, 1.25 "
      "FROM users WHERE fullname = 'app7'");
  LocalDate today = Today();
  // For each sort, the bulk read and the per-program read must list the same programs in the same
  // order, with the same formatted received and sent megabytes.
  for (ProgramSort sort : {ProgramSort::kNameAscending, ProgramSort::kNameDescending,
                           ProgramSort::kPathAscending, ProgramSort::kPathDescending}) {
    std::vector<ProgramRow> bulk = ReadProgramListBulk(&db, sort, today);
    std::vector<ProgramRow> each = ReadProgramList(&db, sort, today);
    ASSERT_EQ(bulk.size(), 40u);
    ASSERT_EQ(each.size(), bulk.size());
    for (size_t i = 0; i < bulk.size(); ++i) {
      EXPECT_EQ(bulk[i].user_id, each[i].user_id);
      EXPECT_EQ(Megabytes(bulk[i].received), Megabytes(each[i].received));
      EXPECT_EQ(Megabytes(bulk[i].sent), Megabytes(each[i].sent));
    }
    EXPECT_EQ(Megabytes(SumUsage(bulk).received), "2.50");
  }
  // After eight reads, each of the 40 programs has exactly one period-0 row for the current day in
  // each table. app7's existing row was reused rather than duplicated, otherwise the count would
  // be 41.
  EXPECT_EQ(count("SELECT COUNT(*) FROM traffic_use WHERE period = 0 AND \"current_time\" = "
                  "CURRENT_DATE"),
            40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_use WHERE period = 0 AND \"current_time\" = "
                  "CURRENT_DATE"),
            40);
}

}  // namespace
}  // namespace kestrel::console
