// End to end: a traffic limit saved through the console's logic reaches a
// running kestrelsvc, the program then receives more than the limit through
// WebFilterData, the service's accounting cycle (one second here) blocks it,
// and the limits statistics show what it used.
#include <gtest/gtest.h>

#include <string>

#include "console/core/limit_statistics.h"
#include "console/core/program_limits.h"
#include "console/core/service_connection.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

constexpr char kProgram[] = "/usr/bin/limited";

com::Args WebFilterArgs(int32_t direction, const std::string& payload, int32_t size) {
  return {com::Value::Int(direction),
          com::Value::Str(kProgram),
          com::Value::Int(40000),
          com::Value::Str("00-11"),
          com::Value::Str("127.0.0.1"),
          com::Value::Int(80),
          com::Value::Int(service::kWebFilterCheck),
          com::Value::Str(payload),
          com::Value::Int(size)};
}

TEST(LimitsServiceTest, SavedLimitReachesTheServiceWhichBlocksAndReportsTheUsage) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ASSERT_TRUE(instance.ok());
  // A cycle a second; the category service is this computer, never asked.
  instance.SetString(kSettingsKey, "timer", "1");
  instance.SetString(kSettingsKey, "BlockNewUser", "0");
  instance.SetString(kSettingsKey, "CategoryHost", "127.0.0.1");
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
  db.ExecuteSql("DELETE FROM traffic_use", db::kFetchLast);
  db.ExecuteSql("DELETE FROM time_use", db::kFetchLast);
  db.BindText(1, kProgram);
  db.ExecuteSql("INSERT INTO users (group_id, username, fullname) VALUES (80, (?), 'limited')",
                db::kFetchFirst);
  db.BindText(1, kProgram);
  db.ExecuteSql("SELECT user_id FROM users WHERE username = (?)", db::kFetchFirst);
  uint32_t id = static_cast<uint32_t>(db.Int(1));
  ASSERT_GT(id, 0u);
  ASSERT_TRUE(instance.StartService());

  ScriptedUi ui;
  ServiceConnection conn(instance.root(), &ui);
  ASSERT_EQ(conn.ConnectService(), 0);
  // The traffic filter component: an object of its own on the same service.
  std::unique_ptr<com::RemoteObject> filter;
  std::string error;
  ASSERT_TRUE(com::Succeeded(com::CreateRemoteInstance(kLocalServer, service::kClsidMiniDcom,
                                                       service::IDoubleDesc(), instance.root(),
                                                       &filter, &error)))
      << error;
  ProgramLimits limits;
  limits.limit_traffic = true;
  limits.megabytes = 1;
  limits.traffic_period = kPeriodDay;
  SaveProgramLimits(&db, &conn, id, limits, Today());
  EXPECT_TRUE(ui.messages.empty());

  // The service holds the limit at once.
  TrafTimeData data;
  ASSERT_TRUE(com::Succeeded(conn.GetTrafTimeData(static_cast<int32_t>(id), &data)));
  EXPECT_EQ(data.traflim, 1);
  EXPECT_EQ(data.traf_period, kPeriodDay);

  // A request and 2 MB of answer.
  com::Args request = WebFilterArgs(1, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 37);
  ASSERT_TRUE(com::Succeeded(filter->Call("WebFilterData", request)));
  std::string chunk(1000, 'x');
  com::Args answer = WebFilterArgs(0, chunk, 2 * 1048576);
  ASSERT_TRUE(com::Succeeded(filter->Call("WebFilterData", answer)));

  // The cycle books and blocks: wait for the database row (a few cycles).
  int blocked = 0, reason = 0;
  for (int i = 0; i < 300 && blocked == 0; ++i) {
    platform::SleepMs(100);
    db.BindInteger(1, id);
    db.ExecuteSql("SELECT blocked, blockreason FROM users WHERE user_id = (?)", db::kFetchFirst);
    blocked = db.Int(1);
    reason = db.Int(2);
  }
  ASSERT_EQ(blocked, 1);
  EXPECT_EQ(reason, kReasonLimits);
  com::Args more = WebFilterArgs(1, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 37);
  EXPECT_EQ(filter->Call("WebFilterData", more), 666);

  ASSERT_TRUE(com::Succeeded(conn.GetTrafTimeData(static_cast<int32_t>(id), &data)));
  LimitStatistics s = FormatLimitStatistics(&data, Today());
  EXPECT_EQ(s.traffic_limit, "1");
  EXPECT_EQ(s.traffic_used, "2.00");
  EXPECT_EQ(s.traffic_remains, "0.00");
  EXPECT_EQ(s.traffic_date, LimitDate(kPeriodDay, Today()));
  EXPECT_FALSE(s.time_limit.has_value());

  // The main page then shows the block by the limits; saving the limits
  // again lifts it in the database and in the service.
  ProgramProperties p;
  ASSERT_TRUE(ReadProgramProperties(&db, id, &p));
  EXPECT_EQ(AccessStateFor(p.blocked, p.blockreason).status, AccessStatus::kBlockedByLimits);
  limits.megabytes = 100;
  SaveProgramLimits(&db, &conn, id, limits, Today());
  ASSERT_TRUE(ReadProgramProperties(&db, id, &p));
  EXPECT_EQ(p.blocked, 0);
  com::Args after = WebFilterArgs(1, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 37);
  EXPECT_EQ(filter->Call("WebFilterData", after), 0);
  EXPECT_TRUE(ui.messages.empty());
  conn.Release();
}

}  // namespace
}  // namespace kestrel::console
