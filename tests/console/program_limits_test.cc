// The property sheet's logic on a real SQLite database: the main page's
// access state and its OK, the limits page as it opens and its OK, with a
// service connection that has no service to reach (the database is written
// all the same).
#include "console/core/program_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

// Fixture with one program row, /usr/bin/wget in group 80, and emptied use tables. The
// ServiceConnection is built but never connected, so saves change only the database and must show
// no message.
class ProgramLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleInstance& instance = ConsoleInstance::Fresh();
    ASSERT_TRUE(instance.ok());
    ASSERT_EQ(db_.ConnectLocal("kestrel"), 1);
    Run("DELETE FROM traffic_use");
    Run("DELETE FROM time_use");
    Run("INSERT INTO users (group_id, username, fullname) VALUES (80, '/usr/bin/wget', 'wget')");
    id_ = static_cast<uint32_t>(Int("SELECT user_id FROM users WHERE username = '/usr/bin/wget'"));
    ASSERT_GT(id_, 0u);
    service_ = std::make_unique<ServiceConnection>(instance.root(), &ui_);
  }
  // kFetchLast is used for statements that return no rows.
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  int Int(const std::string& sql) {
    db_.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db_.Int(1);
  }
  // Joins the seven columns with single spaces in the order blocked, blockreason, mode, traflim,
  // trafperiod, timelim, timeperiod; the expected strings in these tests follow this order.
  std::string Row() {
    db_.BindInteger(1, id_);
    db_.ExecuteSql(
        "SELECT blocked, blockreason, mode, traflim, trafperiod, timelim, timeperiod FROM users "
        "WHERE user_id = (?)",
        db::kFetchFirst);
    std::string out;
    for (int i = 1; i <= 7; ++i) out += std::string(i > 1 ? " " : "") + db_.col(i);
    return out;
  }
  // The UPDATE has no WHERE clause, so it sets every row in users.
  void SetBlock(int blocked, int reason) {
    Run("UPDATE users SET blocked = " + std::to_string(blocked) +
        ", blockreason = " + std::to_string(reason));
  }

  db::ConsoleDb db_;
  ScriptedUi ui_;
  std::unique_ptr<ServiceConnection> service_;
  uint32_t id_ = 0;
};

// blocked 0 is granted whatever the reason. Reason 1 (group) and reason 2 (limits) tick and
// disable the deny box; reasons 0 and 3, and any other value such as 666, read as a manual block
// whose box stays editable.
TEST_F(ProgramLimitsTest, MainPageStateByBlockReason) {
  struct Case {
    int blocked, reason;
    AccessStatus status;
    bool ticked, enabled;
  } cases[] = {
      {0, 0, AccessStatus::kGranted, false, true},
      {0, 2, AccessStatus::kGranted, false, true},
      {1, 1, AccessStatus::kBlockedByGroup, true, false},
      {1, 2, AccessStatus::kBlockedByLimits, true, false},
      {1, 0, AccessStatus::kBlockedManually, true, true},
      {1, 3, AccessStatus::kBlockedManually, true, true},
      {1, 666, AccessStatus::kBlockedManually, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocked) + "/" + std::to_string(c.reason));
    AccessState s = AccessStateFor(c.blocked, c.reason);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.deny_ticked, c.ticked);
    EXPECT_EQ(s.deny_enabled, c.enabled);
  }
}

// Ticking deny stores blocked 1 and leaves the reason at 0, which reads back as a manual block;
// clearing the box sets blocked to 0 and leaves the reason unchanged.
TEST_F(ProgramLimitsTest, DenyOnReasonZeroStoresBlockedWithReasonZeroAndReadsAsManualBlock) {
  ProgramProperties p;
  ASSERT_TRUE(ReadProgramProperties(&db_, id_, &p));
  EXPECT_EQ(p.username, "/usr/bin/wget");
  EXPECT_EQ(p.fullname, "wget");
  ASSERT_EQ(p.blockreason, 0);
  SaveMainProperties(&db_, service_.get(), id_, "Downloader", true, p.blockreason);
  EXPECT_EQ(Row(), "1 0 0 0 0 0 0");
  ASSERT_TRUE(ReadProgramProperties(&db_, id_, &p));
  EXPECT_EQ(p.fullname, "Downloader");
  EXPECT_EQ(AccessStateFor(p.blocked, p.blockreason).status, AccessStatus::kBlockedManually);
  // Clearing the box unblocks and keeps the reason.
  SaveMainProperties(&db_, service_.get(), id_, "Downloader", false, p.blockreason);
  EXPECT_EQ(Row(), "0 0 0 0 0 0 0");
  EXPECT_TRUE(ui_.messages.empty());
}

// The limits fields run limit_time, hours, time_period, limit_traffic, megabytes, traffic_period.
// From the rows, mode is 1 for traffic only, 4 for time only and 5 for both; kPeriodDay is stored
// as 1 and kPeriodMonth as 2. Saving clears blocked for every reason except 3, even when there are
// no limits.
TEST_F(ProgramLimitsTest, SavingLimitsUnblocksUnlessTheReasonIsThree) {
  struct Case {
    const char* name;
    int reason;
    ProgramLimits limits;
    const char* row;
  } cases[] = {
      {"limits, reason 2", 2, {true, 3, kPeriodDay, true, 100, kPeriodMonth}, "0 2 5 100 2 3 1"},
      {"limits, reason 3", 3, {true, 3, kPeriodDay, true, 100, kPeriodMonth}, "1 3 5 100 2 3 1"},
      {"traffic, reason 1", 1, {false, 0, kPeriodDay, true, 7, kPeriodDay}, "0 1 1 7 1 0 0"},
      {"time, reason 666", 666, {true, 2, kPeriodMonth, false, 0, kPeriodDay}, "0 666 4 0 0 2 2"},
      {"none, reason 2", 2, {}, "0 2 0 0 0 0 0"},
      {"none, reason 3", 3, {}, "1 3 0 0 0 0 0"},
  };
  LocalDate today = Today();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DELETE FROM traffic_use");
    Run("DELETE FROM time_use");
    // Each case reuses the same program row, so the limit columns and use rows from the previous
    // case are cleared first.
    Run("UPDATE users SET mode = 0, traflim = 0, trafperiod = 0, timelim = 0, timeperiod = 0");
    SetBlock(1, c.reason);
    SaveProgramLimits(&db_, service_.get(), id_, c.limits, today);
    EXPECT_EQ(Row(), c.row);
    // The current limit rows exist, one each.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use"), c.limits.limit_traffic ? 1 : 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM time_use"), c.limits.limit_time ? 1 : 0);
    if (c.limits.limit_traffic) {
      EXPECT_EQ(Int("SELECT period FROM traffic_use"), c.limits.traffic_period);
    }
    // The page opens again as it was saved.
    ProgramProperties p;
    ASSERT_TRUE(ReadProgramProperties(&db_, id_, &p));
    // The stored mode decides which limits are read back, so hours, megabytes and periods are
    // compared only for the limits that are on.
    ProgramLimits again = ReadProgramLimits(&db_, id_, p.mode);
    EXPECT_EQ(again.limit_time, c.limits.limit_time);
    EXPECT_EQ(again.limit_traffic, c.limits.limit_traffic);
    if (c.limits.limit_time) {
      EXPECT_EQ(again.hours, c.limits.hours);
      EXPECT_EQ(again.time_period, c.limits.time_period);
    }
    if (c.limits.limit_traffic) {
      EXPECT_EQ(again.megabytes, c.limits.megabytes);
      EXPECT_EQ(again.traffic_period, c.limits.traffic_period);
    }
  }
}

// The same program, period and date return the same row id. A month row dated in an earlier month
// is not reused: a new row is made, and making a row clears a block, while finding an existing row
// does not. Period 0 returns 0.
TEST_F(ProgramLimitsTest, LimitRowsAreFoundAgainAndAnOldMonthRowIsNotReused) {
  LocalDate today = Today();
  uint32_t day = FindOrCreateLimitRow(&db_, service_.get(), true, id_, kPeriodDay, today);
  ASSERT_GT(day, 0u);
  EXPECT_EQ(FindOrCreateLimitRow(&db_, service_.get(), true, id_, kPeriodDay, today), day);
  // A month row from an earlier month: a new one is made, which unblocks.
  Run("INSERT INTO time_use (user_id, period, \"current_time\") VALUES (" + std::to_string(id_) +
      ", 2, '2001-01-15')");
  uint32_t old = static_cast<uint32_t>(Int("SELECT time_id FROM time_use"));
  SetBlock(1, 2);
  uint32_t month = FindOrCreateLimitRow(&db_, service_.get(), false, id_, kPeriodMonth, today);
  EXPECT_NE(month, old);
  EXPECT_GT(month, 0u);
  EXPECT_EQ(Int("SELECT blocked FROM users"), 0);
  SetBlock(1, 2);
  EXPECT_EQ(FindOrCreateLimitRow(&db_, service_.get(), false, id_, kPeriodMonth, today), month);
  EXPECT_EQ(Int("SELECT blocked FROM users"), 1);  // found, not made: no unblock
  EXPECT_EQ(FindOrCreateLimitRow(&db_, service_.get(), false, id_, 0, today), 0u);
}

// Leading digits are read and anything after them is ignored; a leading space is skipped. Text
// with no digits and negative numbers give 0. 99999999999 is clamped to 0x7fffffff.
TEST_F(ProgramLimitsTest, LimitTextIsADecimalConversion) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12", 12},
               {"12abc", 12},
               {"abc", 0},
               {"", 0},
               {"-5", 0},
               {" 7", 7},
               {"99999999999", 0x7fffffff}};
  for (const Case& c : cases) EXPECT_EQ(LimitFromText(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kestrel::console
