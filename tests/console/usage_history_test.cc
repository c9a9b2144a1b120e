// The usage history from the day rows of traffic_use and time_use.
#include "console/core/usage_history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/console/console_fixture.h"

namespace kestrel::console {
namespace {

// Builds a quoted SQL date literal; {2024, 3, 2} becomes '2024-03-02'. The text is built with
// plain string concatenation.
std::string Literal(LocalDate d) {
  char text[32];
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", d.year, d.month, d.day);
  return text;
}

// Today is fixed in a leap year, so the 31-day window from 1 February to 2 March crosses 29
// February. The rows sit on the window's edges and one day outside them.
TEST(UsageHistoryTest, DaysAndMonthsFromTheDayRows) {
  ConsoleInstance& instance = ConsoleInstance::Fresh();
  ASSERT_TRUE(instance.ok());
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
  auto run = [&](const std::string& sql) { db.ExecuteSql(sql.c_str(), db::kFetchLast); };
  // Looks up a user_id by the username column, which here holds a program path, and reads column 1
  // of the first row.
  auto id = [&](const char* path) {
    db.ExecuteSql(
        (std::string("SELECT user_id FROM users WHERE username = '") + path + "'").c_str(),
        db::kFetchFirst);
    return static_cast<uint32_t>(db.Int(1));
  };
  // Empties both tables so the sums below see only this test's rows.
  run("DELETE FROM traffic_use");
  run("DELETE FROM time_use");
  // User a gets a traffic limit of 300 with period 1 and a time limit of 4 with period 2, which
  // the history must report back. User b has no limits.
  run("INSERT INTO users (group_id, username, mode, traflim, trafperiod, timelim, timeperiod) "
      "VALUES (80, '/usr/bin/a', 5, 300, 1, 4, 2)");
  run("INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/b')");
  uint32_t a = id("/usr/bin/a"), b = id("/usr/bin/b");
  LocalDate today{2024, 3, 2};
  // Inserts one traffic row. Only period 0 rows are day rows; std::to_string writes the doubles
  // with six decimals.
  auto traffic = [&](uint32_t user, LocalDate d, int period, double recv, double sent) {
    run("INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES (" +
        std::to_string(user) + ", " + std::to_string(period) + ", " + Literal(d) + ", " +
        std::to_string(recv) + ", " + std::to_string(sent) + ")");
  };
  auto time = [&](uint32_t user, LocalDate d, double hours) {
    run("INSERT INTO time_use (user_id, period, \"current_time\", data) VALUES (" +
        std::to_string(user) + ", 0, " + Literal(d) + ", " + std::to_string(hours) + ")");
  };
  traffic(a, today, 0, 10, 1);
  traffic(a, {2024, 2, 29}, 0, 20, 2);    // a leap day, 2 days back
  traffic(a, {2024, 2, 1}, 0, 40, 4);     // 30 days back: the first of the 31
  traffic(a, {2024, 1, 31}, 0, 80, 8);    // 31 days back: months only
  traffic(a, {2023, 4, 1}, 0, 160, 16);   // 11 months back: the first month
  traffic(a, {2023, 3, 31}, 0, 320, 32);  // 12 months back: not shown
  traffic(a, today, 1, 999, 0);           // a limit row is not a day row
  traffic(b, today, 0, 5, 0.5);
  // The count of 15 for today over the whole computer (10 + 5) shows this group row is left out;
  // counting it would give 1015.
  run("INSERT INTO traffic_use (group_id, period, data) VALUES (80, 0, 1000)");  // a group's
  time(a, today, 1.5);
  time(a, {2024, 2, 29}, 0.25);
  time(b, today, 2);

  // days holds 31 entries, oldest first, ending at today. months holds 12 entries, oldest first,
  // ending at the current month.
  UsageHistory h = ReadUsageHistory(&db, a, today);
  ASSERT_EQ(h.days.size(), 31u);
  ASSERT_EQ(h.months.size(), 12u);
  EXPECT_EQ(h.days.back().date.day, 2);
  EXPECT_EQ(h.days.front().date.month, 2);
  EXPECT_EQ(h.days.front().date.day, 1);
  EXPECT_DOUBLE_EQ(h.days.back().received_mb, 10);
  EXPECT_DOUBLE_EQ(h.days.back().sent_mb, 1);
  EXPECT_DOUBLE_EQ(h.days.back().online_hours, 1.5);
  // days[0] is 1 February, so days[28] is 29 February.
  EXPECT_DOUBLE_EQ(h.days[28].received_mb, 20);  // 29 February
  EXPECT_DOUBLE_EQ(h.days[28].online_hours, 0.25);
  EXPECT_DOUBLE_EQ(h.days.front().received_mb, 40);
  EXPECT_EQ(h.months.front().date.year, 2023);
  EXPECT_EQ(h.months.front().date.month, 4);
  EXPECT_DOUBLE_EQ(h.months.front().received_mb, 160);
  // months[0] is April 2023, so index 9 is January 2024, index 10 is February and index 11 is
  // March.
  EXPECT_DOUBLE_EQ(h.months[9].received_mb, 80);   // January
  // 20 on 29 February plus 40 on 1 February. The 31 January row counts only in January, and 31
  // March 2023 falls before the first month.
  EXPECT_DOUBLE_EQ(h.months[10].received_mb, 60);  // February
  EXPECT_DOUBLE_EQ(h.months[10].online_hours, 0.25);
  // Only today's 10; the period 1 row of 999 is left out.
  EXPECT_DOUBLE_EQ(h.months.back().received_mb, 10);  // March so far
  EXPECT_EQ(h.traffic_limit_mb, 300);
  EXPECT_EQ(h.traffic_period, 1);
  EXPECT_EQ(h.time_limit_hours, 4);
  EXPECT_EQ(h.time_period, 2);

  // The whole computer: both programs, no group rows, no allowance.
  UsageHistory all = ReadUsageHistory(&db, 0, today);
  // 10 from a plus 5 from b. Online hours add up the same way: 1.5 + 2 = 3.5.
  EXPECT_DOUBLE_EQ(all.days.back().received_mb, 15);
  EXPECT_DOUBLE_EQ(all.days.back().online_hours, 3.5);
  // User 0 selects the whole computer, which reads no limits.
  EXPECT_EQ(all.traffic_limit_mb, 0);
  EXPECT_EQ(all.time_limit_hours, 0);
}

// Steps back from 1 March into a leap February and forward across a year end.
TEST(UsageHistoryTest, AddDaysAcrossMonthsAndYears) {
  EXPECT_EQ(AddDays({2024, 3, 1}, -1).day, 29);
  LocalDate d = AddDays({2023, 12, 31}, 1);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
}

}  // namespace
}  // namespace kestrel::console
