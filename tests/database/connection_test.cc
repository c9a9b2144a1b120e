// The service's access layer on a real database: SQLite through unixODBC, or
// (built with KESTREL_TEST_POSTGRES) PostgreSQL through psqlODBC.
#include "database/connection.h"
#include "database/odbc_util.h"

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "platform/names.h"
#include "platform/tick.h"
#include "tests/db_fixture.h"

namespace kestrel::db {
namespace {

using kestrel::testing::DbInstance;
using kestrel::testing::PgServer;

// One DbInstance serves the whole suite. Each test gets its own DbConnection, with the tables
// emptied and one servers row for this host.
class ConnectionTest : public ::testing::Test {
 protected:
  // In a PostgreSQL build with no test server, the skip reason is recorded and setup returns
  // early; every SetUp then skips its test.
  static void SetUpTestSuite() {
    instance_ = new DbInstance();
    std::string error;
#ifdef KESTREL_TEST_POSTGRES
    if (!PgServer::Find(&pg_)) {
      skip_ = "no PostgreSQL test server (./test.sh starts one)";
      return;
    }
    // The local SQLite database the service starts on, and the shared
    // PostgreSQL one that the `system` row can send it to.
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
    // Passes false for set_registry_dsn, so unlike the SQLite call before it, this provisioning
    // leaves that setting alone.
    ASSERT_TRUE(instance_->AddPostgres(pg_, "kestrel_pg", "", &error, false)) << error;
    dsn_ = "kestrel_pg";
#else
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
    dsn_ = "kestrel";
#endif
  }
  static void TearDownTestSuite() {
    delete instance_;
    instance_ = nullptr;
  }
  // Ticks are fixed at 10,000,000 so that tests of the reconnection guard start from a known
  // clock. A Connect result of 1 is success.
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    platform::SetTicksForTesting(10'000'000);
    ASSERT_EQ(db_.Connect(dsn_, instance_->login()), 1);
    auto q = db_.Main();
    for (const char* t : {"DELETE FROM users", "DELETE FROM traffic_use", "DELETE FROM servers",
                          "DELETE FROM HostAccess"}) {
      q.Exec(t, kFetchFirst);
    }
    q.BindText(1, platform::LocalHostName());
    // The one servers row that later tests count after reconnections and after a Disconnect.
    q.Exec("INSERT INTO servers (server) VALUES ( (?) )", kFetchFirst);
  }
  // Inserts each name as both username and fullname in group 80. An INSERT has no result columns,
  // so kNoResult is expected.
  void AddUsers(std::initializer_list<const char*> names) {
    auto q = db_.Main();
    for (const char* n : names) {
      q.BindText(1, n);
      q.BindText(2, n);
      EXPECT_EQ(q.Exec("INSERT INTO users (group_id, username, fullname) VALUES (80, (?), (?))",
                       kFetchFirst),
                kNoResult);
    }
  }

  // These static members are shared by every test in the suite; only db_ is made fresh for each
  // test.
  static inline DbInstance* instance_ = nullptr;
  static inline std::string dsn_;
  static inline std::string skip_;
  static inline PgServer pg_;
  DbConnection db_;
};

TEST_F(ConnectionTest, FetchModesAndResults) {
  AddUsers({"a.exe", "b.exe", "c.exe"});
  auto q = db_.Main();
  const char* select = "SELECT username, group_id FROM users ORDER BY user_id";
  struct Case {
    int mode;
    const char* first_column;
  };
  // kFetchLast leaves the last row's columns and kFetchFirst the first. The unknown mode 7 still
  // returns 1 but fills no columns.
  for (Case c : {Case{kFetchLast, "c.exe"}, Case{kFetchFirst, "a.exe"}, Case{7, ""}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(q.Exec(select, c.mode), 1);
    EXPECT_STREQ(q.col(1), c.first_column);
  }
  // kFetchOpen leaves the cursor open for the Fetch loop, and Close ends it before the statement
  // is reused.
  EXPECT_EQ(q.Exec(select, kFetchOpen), 1);
  std::vector<std::string> rows;
  while (Succeeded(q.Fetch())) rows.push_back(std::string(q.col(1)) + "/" + q.col(2));
  q.Close();
  EXPECT_EQ(rows, (std::vector<std::string>{"a.exe/80", "b.exe/80", "c.exe/80"}));

  // No row: 1 with empty columns. Statements without result columns: 100.
  EXPECT_EQ(q.Exec("SELECT username FROM users WHERE user_id = 0", kFetchFirst), 1);
  EXPECT_STREQ(q.col(1), "");
  EXPECT_EQ(q.Int(1), 0);
  EXPECT_EQ(q.Exec("UPDATE users SET blocked = 1 WHERE username = 'b.exe'", kFetchFirst),
            kNoResult);
  EXPECT_EQ(q.Exec("DELETE FROM users WHERE user_id = 0", kFetchFirst), kNoResult);
}

// Only 15 columns are read. Int(15) gives the fifteenth, and the five extra columns do not fail
// the statement.
TEST_F(ConnectionTest, TwentyColumnsReadAsFifteen) {
  auto q = db_.Main();
  EXPECT_EQ(q.Exec("SELECT 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 "
                   "FROM system",
                   kFetchFirst),
            1);
  EXPECT_EQ(q.Int(1), 1);
  EXPECT_EQ(q.Int(15), 15);
}

// The second row's NULL fullname must read as empty, not as the "First" left in the buffer by the
// first fetch.
TEST_F(ConnectionTest, NullReadsAsEmptyOnEveryRow) {
  auto q = db_.Main();
  q.Exec("INSERT INTO users (username, fullname) VALUES ('first.exe', 'First')", kFetchFirst);
  q.Exec("INSERT INTO users (username) VALUES ('second.exe')", kFetchFirst);
  q.Exec("UPDATE users SET fullname = NULL WHERE username = 'second.exe'", kFetchFirst);
  ASSERT_EQ(q.Exec("SELECT username, fullname FROM users ORDER BY user_id", kFetchOpen), 1);
  ASSERT_TRUE(Succeeded(q.Fetch()));
  EXPECT_STREQ(q.col(2), "First");
  ASSERT_TRUE(Succeeded(q.Fetch()));
  EXPECT_STREQ(q.col(1), "second.exe");
  EXPECT_STREQ(q.col(2), "") << "not the previous row's text";
  q.Close();
}

// 3000 characters come back cut to the first 2047.
TEST_F(ConnectionTest, LongTextIsCutToTheBuffer) {
  std::string name(3000, 'x');
  auto q = db_.Main();
  q.BindText(1, name);
  q.Exec("INSERT INTO users (username) VALUES ( (?) )", kFetchFirst);
  q.Exec("SELECT username FROM users", kFetchFirst);
  EXPECT_EQ(std::string(q.col(1)), name.substr(0, 2047));
}

// The row is inserted without a date and found by binding today's local date. This is what the
// test expects of the current_time column's default.
TEST_F(ConnectionTest, RowInsertedWithoutDateIsFoundByToday) {
  platform::LocalTime today = platform::NowLocal();
  auto q = db_.Main();
  q.BindInteger(1, 42);
  EXPECT_EQ(q.Exec("INSERT INTO traffic_use (user_id, period) VALUES ( ?, 1)", kFetchFirst),
            kNoResult);
  q.BindDate(1, today.year, today.month, today.day);
  q.BindInteger(2, 42);
  q.Exec(
      "SELECT traf_id FROM traffic_use WHERE \"current_time\" = (?) and user_id = (?) and "
      "period = 1",
      kFetchFirst);
  EXPECT_GT(q.Int(1), 0);
  // The text form of the date: year in characters 1 to 4, month in 6 and 7.
  q.Exec("SELECT \"current_time\" FROM traffic_use", kFetchFirst);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", today.year, today.month, today.day);
  // Only the first 10 characters are compared, so the column's text may carry more after the date.
  EXPECT_EQ(std::string(q.col(1)).substr(0, 10), expected);
}

TEST_F(ConnectionTest, PeriodTwoCandidateByYearAndMonth) {
  platform::LocalTime today = platform::NowLocal();
  auto q = db_.Main();
  // Rows of the same month a year ago and of last month, inserted after the
  // current one: the candidate is the last by key, and it is not current.
  char last_year[32], last_month[32];
  std::snprintf(last_year, sizeof last_year, "%04d-%02d-01", today.year - 1, today.month);
  // The previous month wraps January to December of the year before: 2024-01 gives 2023-12.
  int pm = today.month == 1 ? 12 : today.month - 1;
  int py = today.month == 1 ? today.year - 1 : today.year;
  std::snprintf(last_month, sizeof last_month, "%04d-%02d-15", py, pm);
  // The current row goes in first with the default date, so both back-dated rows get larger
  // traf_ids.
  q.Exec("INSERT INTO traffic_use (user_id, period) VALUES (7, 2)", kFetchFirst);
  for (const char* d : {last_year, last_month}) {
    // atoi stops at the first '-', so d, d + 5 and d + 8 read the year, month and day from
    // "YYYY-MM-DD".
    q.BindDate(1, std::atoi(d), std::atoi(d + 5), std::atoi(d + 8));
    q.Exec("INSERT INTO traffic_use (user_id, period, \"current_time\") VALUES (7, 2, ?)",
           kFetchFirst);
  }
  q.BindInteger(1, 7);
  // The last row by traf_id is last month's. The checks below show the candidate is neither the
  // current row nor the one from a year ago.
  ASSERT_EQ(q.Exec("SELECT traf_id, \"current_time\" FROM traffic_use WHERE user_id = (?) and "
                   "period = 2 ORDER BY traf_id",
                   kFetchLast),
            1);
  std::string candidate = q.col(2);
  EXPECT_EQ(std::atoi(candidate.substr(0, 4).c_str()), py);
  EXPECT_EQ(std::atoi(candidate.substr(5, 2).c_str()), pm);
  EXPECT_FALSE(std::atoi(candidate.substr(0, 4).c_str()) == today.year &&
               std::atoi(candidate.substr(5, 2).c_str()) == today.month);
}

// The tolerances of 1e-12 and 1e-8 keep about 14 to 15 significant digits. Storing either value
// with single precision would fail.
TEST_F(ConnectionTest, RealsKeepTheirPrecision) {
  auto q = db_.Main();
  q.BindReal(1, 0.1234567890123);
  q.BindReal(2, 123456.789012345);
  q.Exec("INSERT INTO traffic_use (user_id, period, data, senddata) VALUES (1, 0, ?, ?)",
         kFetchFirst);
  q.Exec("SELECT data, senddata FROM traffic_use", kFetchFirst);
  EXPECT_NEAR(q.Real(1), 0.1234567890123, 1e-12);
  EXPECT_NEAR(q.Real(2), 123456.789012345, 1e-8);
}

// A failed statement returns kNoResult with empty columns. The reconnection waits until the Query
// from Main() is released at the end of its scope.
TEST_F(ConnectionTest, FailedStatementReadsEmptyAndReconnectsOncePerMinute) {
  int before = db_.reconnect_count();
  {
    auto q = db_.Main();
    EXPECT_EQ(q.Exec("SELECT no_such_column FROM users", kFetchFirst), kNoResult);
    EXPECT_STREQ(q.col(1), "");
    EXPECT_EQ(db_.reconnect_count(), before) << "never under a statement in progress";
  }
  EXPECT_EQ(db_.reconnect_count(), before + 1) << "when the last user let go";
  EXPECT_TRUE(db_.connected());
  {
    auto q = db_.Main();
    q.Exec("SELECT COUNT(*) FROM servers", kFetchFirst);
    // The reconnection registers the host again, but the count stays at 1.
    EXPECT_EQ(q.Int(1), 1) << "the computer's row was moved, not doubled";
  }

  // Ticks are in milliseconds. 30000 stays under the one-minute guard, and adding 31000 makes
  // 61000, which is past it.
  platform::AdvanceTicksForTesting(30000);
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_EQ(db_.reconnect_count(), before + 1) << "30 s after a reconnection: none";
  platform::AdvanceTicksForTesting(31000);
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_EQ(db_.reconnect_count(), before + 2) << "61 s after it: one";
}

TEST_F(ConnectionTest, GuardWorksAcrossTheTickWrap) {
  // Starts 1000 ms below the 32-bit wrap. Adding 61000 makes the raw value 59999, lower than
  // before, yet the test expects the 61 s to count.
  platform::SetTicksForTesting(0xFFFFFFFFu - 1000);
  int before = db_.reconnect_count();
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_EQ(db_.reconnect_count(), before + 1);
  platform::AdvanceTicksForTesting(61000);  // the counter has wrapped
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_EQ(db_.reconnect_count(), before + 2);
}

TEST_F(ConnectionTest, RepeatedReconnectionsLeakNoHandles) {
  auto open_fds = [] {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d) != nullptr) ++n;
      closedir(d);
    }
    return n;
  };
  // The baseline is taken after one reconnection has already run, so only growth across the next
  // 20 counts.
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  int fds = open_fds();
  int before = db_.reconnect_count();
  for (int i = 0; i < 20; ++i) {
    // 60001 ms is just past the guard, so each of the 20 failures reconnects once.
    platform::AdvanceTicksForTesting(60001);
    db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  }
  EXPECT_EQ(db_.reconnect_count(), before + 20);
  EXPECT_LE(open_fds(), fds);
}

// After a requested close, statements return kNoResult and no reconnection happens, even two
// minutes on.
TEST_F(ConnectionTest, DisconnectUnregistersAndStaysClosed) {
  db_.Disconnect();
  EXPECT_FALSE(db_.connected());
  platform::AdvanceTicksForTesting(120000);
  EXPECT_EQ(db_.Main().Exec("SELECT COUNT(*) FROM servers", kFetchFirst), kNoResult);
  EXPECT_FALSE(db_.connected()) << "no reconnection after a requested close";
  DbConnection other;
  ASSERT_EQ(other.Connect(dsn_, instance_->login()), 1);
  auto q = other.Main();
  q.BindText(1, platform::LocalHostName());
  q.Exec("SELECT COUNT(*) FROM servers WHERE server = (?)", kFetchFirst);
  EXPECT_EQ(q.Int(1), 1) << "only the second connection's row";
}

// Rules() is a second statement whose open cursor survives Main statements run inside its fetch
// loop.
TEST_F(ConnectionTest, RuleStatementStaysOpenWhileMainRuns) {
  AddUsers({"a.exe", "b.exe"});
  auto rules = db_.Rules();
  ASSERT_EQ(rules.Exec("SELECT user_id, username FROM users ORDER BY user_id", kFetchOpen), 1);
  int rows = 0;
  while (Succeeded(rules.Fetch())) {
    auto q = db_.Main();
    q.BindInteger(1, static_cast<uint32_t>(rules.Int(1)));
    q.Exec("SELECT username FROM users WHERE user_id = (?)", kFetchFirst);
    EXPECT_STREQ(q.col(1), rules.col(2));
    ++rows;
  }
  rules.Close();
  EXPECT_EQ(rows, 2);
}

// Four threads run 50 iterations each. Thread 0 forces a reconnection on every tenth iteration
// (five in all), while the others check they never read another thread's result.
TEST_F(ConnectionTest, ManyThreadsShareTheMainStatement) {
  AddUsers({"shared.exe"});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t == 0 && i % 10 == 0) {
          platform::AdvanceTicksForTesting(60001);
          db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
          continue;
        }
        auto q = db_.Main();
        q.BindText(1, "shared.exe");
        q.Exec("SELECT username FROM users WHERE username = (?)", kFetchFirst);
        // An empty answer is a statement that ran on a failed connection;
        // anything else must be exactly this thread's answer.
        if (q.col(1)[0] != '\0' && std::string(q.col(1)) != "shared.exe") wrong++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The connection must be up once the last forced reconnection is done.
  EXPECT_TRUE(db_.connected());
}

// A transaction holds the connection from its start to its end: a
// statement that fails inside it marks the connection for reconnection,
// which then waits for the end instead of replacing the connection under
// the transaction (losing its statements while the commit reports success).
// The failed statement undoes only itself: the others commit, on every
// engine (a caller that wants all or nothing asks Query::LastFailed).
TEST_F(ConnectionTest, AReconnectionWaitsForTheEndOfATransaction) {
  auto users = [&] {
    auto q = db_.Main();
    q.Exec("SELECT COUNT(*) FROM users", kFetchFirst);
    return q.Int(1);
  };
  int before = db_.reconnect_count();
  ASSERT_TRUE(db_.BeginTransaction());
  // A second BeginTransaction is refused while one is open.
  EXPECT_FALSE(db_.BeginTransaction()) << "one transaction at a time";
  AddUsers({"first.exe"});
  // This failure inside the transaction marks the connection for reconnection.
  db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_EQ(db_.reconnect_count(), before) << "not under the transaction";
  AddUsers({"second.exe"});
  EXPECT_TRUE(db_.EndTransaction(true)) << "the statements that ran are committed";
  EXPECT_EQ(db_.reconnect_count(), before + 1) << "once the transaction ended";
  EXPECT_FALSE(db_.EndTransaction(true)) << "no transaction left to end";
  EXPECT_TRUE(db_.connected());
  // first.exe and second.exe both count, even though a statement failed between them.
  EXPECT_EQ(users(), 2);

  ASSERT_TRUE(db_.BeginTransaction());
  AddUsers({"third.exe", "fourth.exe"});
  EXPECT_TRUE(db_.EndTransaction(true));
  EXPECT_EQ(users(), 4);
  ASSERT_TRUE(db_.BeginTransaction());
  AddUsers({"fifth.exe"});
  // A rollback still reports true, and fifth.exe is not kept.
  EXPECT_TRUE(db_.EndTransaction(false)) << "a rollback";
  EXPECT_EQ(users(), 4);
}

// Transactions on one thread while another thread's failing statements
// force reconnections: the transaction calls never touch a connection that
// is being replaced (ThreadSanitizer watches the handles), and every
// transaction whose end reports a commit kept its row.
TEST_F(ConnectionTest, TransactionsWhileAnotherThreadForcesReconnections) {
  int before = db_.reconnect_count();
  std::atomic<bool> done{false};
  // Each loop moves the clock past the guard, so each failure in this thread may reconnect.
  std::thread breaker([&] {
    while (!done) {
      platform::AdvanceTicksForTesting(60001);
      db_.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
    }
  });
  std::vector<std::string> committed;
  for (int i = 0; i < 200; ++i) {
    // An iteration whose begin is refused is skipped and not counted.
    if (!db_.BeginTransaction()) continue;
    std::string name = "t" + std::to_string(i) + ".exe";
    {
      auto q = db_.Main();
      q.BindText(1, name);
      q.Exec("INSERT INTO users (group_id, username) VALUES (80, (?))", kFetchFirst);
    }
    // Only names whose end reported a commit are expected to exist.
    if (db_.EndTransaction(true)) committed.push_back(name);
  }
  done = true;
  breaker.join();
  EXPECT_GT(db_.reconnect_count(), before);
  auto q = db_.Main();
  for (const std::string& name : committed) {
    q.BindText(1, name);
    q.Exec("SELECT COUNT(*) FROM users WHERE username = (?)", kFetchFirst);
    EXPECT_EQ(q.Int(1), 1) << name;
  }
  q.Exec("SELECT COUNT(*) FROM users", kFetchFirst);
  // The total matching the committed count shows that no transaction reported as failed left a row
  // behind.
  EXPECT_EQ(q.Int(1), static_cast<int>(committed.size())) << "no row of a failed transaction";
}

#ifdef KESTREL_TEST_POSTGRES
// The move to the second data source: the local (SQLite) system row names
// the PostgreSQL data source; the first failed statement moves the service
// and its `servers` row there.
TEST_F(ConnectionTest, MovesToTheSecondDataSourceAfterAFailure) {
  DbConnection local;
  // A direct connection to the local SQLite database, whose system row is pointed at the
  // PostgreSQL data source.
  ASSERT_EQ(local.ConnectBuiltIn("kestrel"), 1);
  {
    auto q = local.Main();
    // The PostgreSQL database's own role and password.
    const DbLogin login = instance_->login();
    ASSERT_FALSE(login.built_in());
    q.BindText(1, login.user);
    q.BindText(2, login.password);
    q.BindText(3, "kestrel_pg");
    q.Exec("UPDATE system SET SqlName = (?), SqlPass = (?), SqlSrvDsn = (?), UseSqlServer = 1",
           kFetchFirst);
  }
  // db_ is already on kestrel_pg, so emptying servers there leaves only the row that the move
  // brings.
  db_.Main().Exec("DELETE FROM servers", kFetchFirst);
  EXPECT_FALSE(local.on_second_source());
  // The first failed statement moves the connection onto the second source.
  local.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_TRUE(local.on_second_source());
  {
    auto q = db_.Main();
    q.BindText(1, platform::LocalHostName());
    q.Exec("SELECT COUNT(*) FROM servers WHERE server = (?)", kFetchFirst);
    EXPECT_EQ(q.Int(1), 1) << "registered on the second database";
  }
  DbConnection check;
  ASSERT_EQ(check.ConnectBuiltIn("kestrel"), 1);
  auto q = check.Main();
  q.BindText(1, platform::LocalHostName());
  q.Exec("SELECT COUNT(*) FROM servers WHERE server = (?)", kFetchFirst);
  EXPECT_EQ(q.Int(1), 1) << "only the checking connection's row is left locally";

  // A data source name that does not fit its field is refused: the service
  // stays on the local database.
  q.BindText(1, std::string(300, 'n'));
  q.Exec("UPDATE system SET SqlSrvDsn = (?)", kFetchFirst);
  platform::AdvanceTicksForTesting(60001);
  local.Main().Exec("SELECT broken FROM nowhere", kFetchFirst);
  EXPECT_FALSE(local.on_second_source());
  EXPECT_TRUE(local.connected());
  // Puts the system row back so later tests start on the local database.
  q.Exec("UPDATE system SET SqlName = '', SqlPass = '', SqlSrvDsn = '', UseSqlServer = 0",
         kFetchFirst);
}
#endif

}  // namespace
}  // namespace kestrel::db
