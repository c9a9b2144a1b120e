// The limits statistics box's texts from the service's figures.
#include "console/core/limit_statistics.h"

#include <gtest/gtest.h>

namespace kestrel::console {
namespace {

TEST(LimitStatisticsTest, HoursAndMinutes) {
  struct Case {
    double hours;
    const char* text;
  } cases[] = {
      {0.25, "0:15"}, {0, "0:00"},  {1.5, "1:30"},    {2.0, "2:00"},  {0.999, "1:00"},
      {0.1, "0:06"},  {-3, "0:00"}, {10.75, "10:45"}, {0.01, "0:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(HoursMinutes(c.hours), c.text) << c.hours;
}

// Period 2 expects the month's last day, with February always 28, even in 2024; period 1 expects
// today's date, and period 0 an empty text.
TEST(LimitStatisticsTest, LimitDateUsesTheFixedMonthLengths) {
  struct Case {
    int period;
    LocalDate today;
    const char* text;
  } cases[] = {
      {2, {2024, 2, 10}, "28.2.2024"},  // a leap year too
      {2, {2023, 2, 1}, "28.2.2023"},  {2, {2026, 1, 5}, "31.1.2026"},
      {2, {2026, 4, 30}, "30.4.2026"}, {2, {2026, 8, 1}, "31.8.2026"},
      {2, {2026, 9, 9}, "30.9.2026"},  {2, {2026, 12, 24}, "31.12.2026"},
      {1, {2026, 3, 7}, "7.3.2026"},   {0, {2026, 3, 7}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LimitDate(c.period, c.today), c.text);
}

TEST(LimitStatisticsTest, BoxTexts) {
  LocalDate today{2024, 2, 29};
  TrafTimeData d;
  d.traflim = 100;
  d.traf_usage = 12.5f;
  d.traf_period = 2;
  d.timelim = 2;
  d.time_usage = 0.25f;
  d.time_period = 1;
  // Remains is limit minus used: 100 − 12.5 = 87.50 and 2:00 − 0:15 = 1:45. The traffic date
  // 28.2.2024 comes before today (29.2) because February is fixed at 28 days.
  LimitStatistics s = FormatLimitStatistics(&d, today);
  EXPECT_EQ(s.traffic_limit, "100");
  EXPECT_EQ(s.traffic_used, "12.50");
  EXPECT_EQ(s.traffic_remains, "87.50");
  EXPECT_EQ(s.traffic_date, "28.2.2024");
  EXPECT_EQ(s.time_limit, "2:00");
  EXPECT_EQ(s.time_used, "0:15");
  EXPECT_EQ(s.time_remains, "1:45");
  EXPECT_EQ(s.time_date, "29.2.2024");

  // Used past the limit: nothing remains. No limit: "None".
  d.traf_usage = 150;
  d.timelim = 0;
  d.time_usage = 3;
  s = FormatLimitStatistics(&d, today);
  // 150 used against a limit of 100 gives 0.00, not a negative value.
  EXPECT_EQ(s.traffic_remains, "0.00");
  // A time limit of 0 leaves the optional empty, and the time used of 3 hours still clamps the
  // remaining time to 0:00.
  EXPECT_FALSE(s.time_limit.has_value());
  EXPECT_EQ(s.time_remains, "0:00");

  // No connection to the service.
  s = FormatLimitStatistics(nullptr, today);
  EXPECT_FALSE(s.traffic_limit.has_value());
  EXPECT_FALSE(s.time_limit.has_value());
  EXPECT_EQ(s.traffic_used, "0.00");
  EXPECT_EQ(s.time_used, "0:00");
  EXPECT_EQ(s.traffic_date, "");
}

}  // namespace
}  // namespace kestrel::console
