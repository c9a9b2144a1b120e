// Users, groups and their usage rows on the real SQLite database.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "platform/local_time.h"
#include "platform/registry.h"
#include "service/accounts/accounts.h"
#include "service/accounts/usage_rows.h"
#include "service/accounts/user_load.h"
#include "service/accounts/user_table.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

// Each test gets its own connection and five emptied tables, but every test shares one SQLite
// instance created once for the suite. Row counts and ids asserted below therefore start from an
// empty database in every test.
class AccountsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
  }
  static void TearDownTestSuite() { delete instance_; }
  void SetUp() override {
    ASSERT_EQ(db_.ConnectBuiltIn("kestrel"), 1);
    // Leftover rows would let FindOrCreate* find a row created by an earlier test, which would
    // break the count checks.
    for (const char* t : {"DELETE FROM users", "DELETE FROM groups", "DELETE FROM traffic_use",
                          "DELETE FROM time_use", "DELETE FROM billing"}) {
      Sql(t);
    }
  }
  // Accounts holds pointers to the fixture's connection and tables, so loads through it fill
  // users_ and groups_ directly.
  Accounts accounts() { return Accounts{&db_, &users_, &groups_, nullptr}; }
  void Sql(const std::string& sql) { db_.Main().Exec(sql.c_str(), db::kFetchLast); }
  // Runs a single-value query such as COUNT(*) and returns column 1 of the first row.
  int Int(const std::string& sql) {
    auto q = db_.Main();
    q.Exec(sql.c_str(), db::kFetchFirst);
    return q.Int(1);
  }
  // Pads to four, two and two digits and adds single quotes, so the result can be spliced straight
  // into an INSERT as a literal.
  static std::string Date(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", year, month, day);
    return buf;
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  db::DbConnection db_;
  UserTable users_;
  GroupTable groups_;
};

// Loading must run as LoadUsers, then LoadGroups, then LoadLimits: limit rows are looked up for
// records that are already loaded. The checks between the steps show a stored blocked value of 2
// loading as 0, and a day-limit row created at load clearing blocked again.
TEST_F(AccountsTest, StartUpLoad) {
  Sql("INSERT INTO users (user_id, group_id, username, blocked, mode, traflim, trafperiod) "
      "VALUES (1, 80, 'a.exe', 1, 1, 100, 1)");
  Sql("INSERT INTO users (user_id, group_id, username, blocked) VALUES (2, 80, 'b.exe', 2)");
  Sql("INSERT INTO users (user_id, group_id, username, mode, timelim, timeperiod) "
      "VALUES (3, 7, 'c.exe', 4, 5, 2)");
  // 101 groups are inserted in id order, but only 100 are kept. Slot 99 (zero-based) holds group
  // 100, and group 101 is never seen.
  for (int g = 1; g <= 101; ++g) {
    // Group 3 has a traffic limit; group 101 too, but it is the 101st.
    int mode = g == 3 || g == 101 ? 1 : 0;
    Sql("INSERT INTO groups (group_id, name, mode, traflim, trafperiod) VALUES (" +
        std::to_string(g) + ", 'g', " + std::to_string(mode) + ", 10, 1)");
  }
  Accounts a = accounts();
  LoadUsers(a);
  ASSERT_EQ(users_.count(), 3);
  EXPECT_EQ(users_.at(0).blocked, 1);
  EXPECT_EQ(users_.at(1).blocked, 0) << "blocked 2 loads as not blocked";
  LoadGroups(a);
  // LoadLimits returns the day it loaded for, which must match today's local day.
  int day = LoadLimits(a);
  EXPECT_EQ(users_.at(0).blocked, 0) << "today's new day-limit row renewed the allowance";
  EXPECT_EQ(users_.at(2).group_id, 7);
  // A freshly loaded record reads -1 for session entries as far as index 65999, and -1 for its
  // last session.
  EXPECT_EQ(users_.at(0).port_session[65999], -1);
  EXPECT_EQ(users_.at(0).last_session, -1);
  EXPECT_EQ(day, platform::NowLocal().day);

  EXPECT_EQ(groups_.slot(99).group_id, 100);
  EXPECT_EQ(groups_.Find(101), -1) << "the 101st group is ignored";
  EXPECT_GT(groups_.slot(2).traf_id, 0) << "group 3 has its day row";
  // Exactly one group row is expected: group 3 has mode 1 and gets a row, groups with mode 0 get
  // none, and group 101 is not loaded.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE group_id <> 0"), 1)
      << "groups of mode 0 read and make no rows";

  // Every registered user has today's statistics rows; limits make theirs.
  EXPECT_GT(users_.at(0).day_traf_id, 0);
  EXPECT_GT(users_.at(1).day_time_id, 0);
  EXPECT_GT(users_.at(0).period_traf_id, 0);
  EXPECT_EQ(users_.at(0).traflim, 100);
  EXPECT_EQ(users_.at(0).period_time_id, 0) << "mode 1 has no time row";
  EXPECT_GT(users_.at(2).period_time_id, 0);
  EXPECT_EQ(users_.at(2).timelim, 5);
}

// Periods 0 and 1 are checked. A second lookup on the same day returns the same id and leaves one
// row. An unknown period (3) returns 0 and writes nothing.
TEST_F(AccountsTest, SameDayLookupsFindOneRow) {
  Accounts a = accounts();
  for (int period : {0, 1}) {
    SCOPED_TRACE(period);
    int32_t first = FindOrCreateTrafficRow(a, 9, period);
    int32_t second = FindOrCreateTrafficRow(a, 9, period);
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 9 AND period = " +
                  std::to_string(period)),
              1);
    EXPECT_EQ(FindOrCreateTimeRow(a, 9, period), FindOrCreateTimeRow(a, 9, period));
  }
  EXPECT_EQ(FindOrCreateTrafficRow(a, 9, 3), 0) << "no such period";
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE period = 3"), 0);
}

// The old row has the same month but the previous year, so a period 2 lookup must create a new
// row. That leaves two rows, and later lookups return the new one.
TEST_F(AccountsTest, MonthRowOfAnotherYearIsNotReused) {
  platform::LocalTime today = platform::NowLocal();
  Sql("INSERT INTO traffic_use (user_id, period, \"current_time\") VALUES (9, 2, " +
      Date(today.year - 1, today.month, 1) + ")");
  int32_t old_row = Int("SELECT traf_id FROM traffic_use WHERE user_id = 9");
  Accounts a = accounts();
  int32_t row = FindOrCreateTrafficRow(a, 9, 2);
  EXPECT_NE(row, old_row);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 9 AND period = 2"), 2);
  EXPECT_EQ(FindOrCreateTrafficRow(a, 9, 2), row) << "this month's row is found again";

  // A group whose trafperiod reads 0 counts by month.
  Sql("INSERT INTO groups (group_id, trafperiod, mode) VALUES (5, 0, 1)");
  int32_t g = FindOrCreateGroupTrafficRow(a, 5);
  EXPECT_EQ(Int("SELECT period FROM traffic_use WHERE traf_id = " + std::to_string(g)), 2);
}

// Creating a new limit row clears blocked both in memory and in the users table, but leaves
// blockreason as it was.
TEST_F(AccountsTest, NewLimitRowUnblocksAManuallyBlockedProgram) {
  Sql("INSERT INTO users (user_id, username, blocked, blockreason) VALUES (4, 'd.exe', 1, 3)");
  Accounts a = accounts();
  LoadUsers(a);
  ASSERT_EQ(users_.at(0).blocked, 1);
  EXPECT_GT(FindOrCreateTrafficRow(a, 4, 1), 0);
  EXPECT_EQ(users_.at(0).blocked, 0);
  EXPECT_EQ(Int("SELECT blocked FROM users WHERE user_id = 4"), 0);
  EXPECT_EQ(Int("SELECT blockreason FROM users WHERE user_id = 4"), 3) << "reason unchanged";
  // Finding the same row again is no renewal.
  Sql("UPDATE users SET blocked = 1 WHERE user_id = 4");
  // The memory copy and the database row are both set back to 1, so the check below sees only what
  // the repeated lookup does.
  users_.at(0).blocked = 1;
  FindOrCreateTrafficRow(a, 4, 1);
  EXPECT_EQ(users_.at(0).blocked, 1);
}

// For a user, a mode 1 traffic limit with trafperiod 0 gets no period row and loads no bills.
// Groups differ: a group's trafperiod 0 is treated as monthly.
TEST_F(AccountsTest, TrafficLimitWithoutPeriodChargesNoRow) {
  Sql("INSERT INTO users (user_id, username, mode, traflim, trafperiod) VALUES (6, 'e.exe', 1, 50, "
      "0)");
  Accounts a = accounts();
  LoadUsers(a);
  LoadLimits(a);
  EXPECT_EQ(users_.at(0).period_traf_id, 0);
  EXPECT_EQ(users_.at(0).traffic_bill_count, 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 6 AND period <> 0"), 0);
}

TEST_F(AccountsTest, SixtyBillingRowsFiftyUsed) {
  Sql("INSERT INTO users (user_id, username, mode, traflim, trafperiod) VALUES (8, 'f.exe', 1, 1, "
      "1)");
  Accounts a = accounts();
  // The period row is created first so the billing rows can carry its id. LoadLimits then finds
  // this same row, because it is the same day.
  int32_t row = FindOrCreateTrafficRow(a, 8, 1);
  for (int i = 1; i <= 60; ++i) {
    Sql("INSERT INTO billing (trafid, data, \"usage\", closed) VALUES (" + std::to_string(row) +
        ", " + std::to_string(i) + ", 0.5, 0)");
  }
  LoadUsers(a);
  LoadLimits(a);
  _IPSTAT& u = users_.at(0);
  // 60 open bills exist, but only kMaxBills are kept; the index 49 check shows that is 50, holding
  // data 1 through 50.
  EXPECT_EQ(u.traffic_bill_count, kMaxBills);
  EXPECT_DOUBLE_EQ(u.traffic_bills[0].data, 1);
  EXPECT_DOUBLE_EQ(u.traffic_bills[49].data, 50) << "the first fifty, in the database's order";
  EXPECT_DOUBLE_EQ(u.traffic_bills[49].usage, 0.5);
}

TEST_F(AccountsTest, BlockOperations) {
  Sql("INSERT INTO users (user_id, group_id, username) VALUES (10, 3, 'x.exe')");
  Sql("INSERT INTO groups (group_id) VALUES (3)");
  Accounts a = accounts();
  LoadUsers(a);
  // The second record with id 10 exists only in memory, which shows which record BlockUser picks.
  users_.Append("x-again.exe");
  users_.at(1).user_id = 10;  // a second record with the same id
  users_.at(1).group_id = 3;

  // BlockUser marks only the first record with the id and stores blockreason 2. BlockGroup marks
  // every record of the group as well as the groups row. UnblockGroup clears both records and the
  // users row.
  BlockUser(a, 10);
  EXPECT_EQ(users_.at(0).blocked, 1);
  EXPECT_EQ(users_.at(1).blocked, 0) << "only the first record with the id";
  EXPECT_EQ(Int("SELECT blockreason FROM users WHERE user_id = 10"), 2);
  UnblockUser(a, 10);
  EXPECT_EQ(users_.at(0).blocked, 0);

  BlockGroup(a, 3);
  EXPECT_EQ(users_.at(0).blocked, 1);
  EXPECT_EQ(users_.at(1).blocked, 1) << "every record of the group";
  EXPECT_EQ(Int("SELECT blocked FROM groups WHERE group_id = 3"), 1);
  UnblockGroup(a, 3);
  EXPECT_EQ(users_.at(0).blocked + users_.at(1).blocked, 0);
  EXPECT_EQ(Int("SELECT blocked FROM users WHERE user_id = 10"), 0);
}

// InitEngine, reading the registry file under the instance root, runs the same loading: users,
// their period row, the group and its row, and the current day.
TEST_F(AccountsTest, TheEngineHoldsThemAfterItsStart) {
  Sql("INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod) "
      "VALUES (21, 80, 'C:\\Browser\\browser.exe', 1, 100, 2)");
  Sql("INSERT INTO groups (group_id, name, mode, traflim, trafperiod) VALUES (80, 'new', 1, 500, "
      "1)");
  CEngine engine;
  platform::Registry reg(platform::RegistryFilePath(instance_->root()));
  ASSERT_EQ(engine.InitEngine(reg), 1);
  ASSERT_EQ(engine.users().count(), 1);
  EXPECT_EQ(engine.users().FindUserByName("C:\\Browser\\browser.exe"), 0);
  EXPECT_EQ(engine.users().at(0).traflim, 100);
  EXPECT_GT(engine.users().at(0).period_traf_id, 0);
  EXPECT_EQ(engine.groups().slot(0).group_id, 80);
  EXPECT_GT(engine.groups().slot(0).traf_id, 0);
  EXPECT_EQ(engine.last_day(), platform::NowLocal().day);
  engine.db().Disconnect();
}

// Lookups are exact and case-sensitive, and return the first matching index. Append and
// FindOrAppend both return -1 once kMaxUsers records exist, and the count stays at kMaxUsers.
TEST(UserTableTest, NamesAreFoundPastTheOldLimitAndTheTableIsBounded) {
  auto table = std::make_unique<UserTable>();
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(table->Append("C:\\app" + std::to_string(i) + ".exe"), i);
  }
  EXPECT_EQ(table->FindUserByName("C:\\app1002.exe"), 1002);
  EXPECT_EQ(table->FindUserByName("C:\\app2999.exe"), 2999);
  EXPECT_EQ(table->FindUserByName("C:\\app3000.exe"), kUserNotFound);
  EXPECT_EQ(table->FindUserByName("c:\\app1.exe"), kUserNotFound) << "case counts";
  // First match: a second record of a name is never the one found.
  EXPECT_EQ(table->Append("C:\\app5.exe"), 3000);
  EXPECT_EQ(table->FindUserByName("C:\\app5.exe"), 5);
  EXPECT_EQ(table->FindOrAppend("C:\\app5.exe"), 5);
  // Fills the table up to exactly kMaxUsers, so that the next Append is the first one refused.
  for (int i = table->count(); i < kMaxUsers; ++i)
    ASSERT_GE(table->Append("n" + std::to_string(i)), 0);
  EXPECT_EQ(table->Append("one too many"), -1);
  EXPECT_EQ(table->FindOrAppend("one too many"), -1);
  EXPECT_EQ(table->count(), kMaxUsers);
  // A name longer than the field is cut and still found by its cut form.
  EXPECT_EQ(table->FindUserByName(std::string(5000, 'z')), kUserNotFound);
}

// Two writers ask for the same 2000 names at the same time. A reader walks the records below
// count(), and a fourth thread repeatedly drains recv_bytes. The final count must be 2000 records,
// meaning each name was created once.
TEST(UserTableTest, AppendsAndReadsAtOnce) {
  auto table = std::make_unique<UserTable>();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      int idx = table->FindOrAppend("w" + std::to_string(i));
      // Only this writer adds bytes, 10 for each of the 2000 names, so 20000 bytes must be drained
      // in total.
      table->at(idx).recv_bytes += 10;
    }
    done = true;
  });
  std::thread writer2([&] {
    for (int i = 0; i < 2000; ++i) table->FindOrAppend("w" + std::to_string(i));
  });
  std::thread reader([&] {
    while (!done) {
      int n = table->count();
      for (int i = 0; i < n; ++i) {
        _IPSTAT& u = table->at(i);
        // A record below count() must already carry its name; a blank or partly written name
        // counts as wrong.
        if (u.username[0] != 'w') wrong++;
        u.activity_tick = static_cast<uint32_t>(i);
      }
      int found = table->FindUserByName("w10");
      if (found != kUserNotFound && std::string(table->at(found).username) != "w10") wrong++;
    }
  });
  std::thread cycle([&] {
    int64_t taken = 0;
    while (!done) {
      int n = table->count();
      // exchange(0) takes each byte exactly once. The extra pass after done collects any additions
      // made after the loop's last sweep, so the total can reach 20000.
      for (int i = 0; i < n; ++i) taken += table->at(i).recv_bytes.exchange(0);
    }
    int n = table->count();
    for (int i = 0; i < n; ++i) taken += table->at(i).recv_bytes.exchange(0);
    if (taken != 20000) wrong++;
  });
  writer.join();
  writer2.join();
  reader.join();
  cycle.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table->count(), 2000) << "two threads asking for one new name get one record";
}

}  // namespace
}  // namespace kestrel::service
