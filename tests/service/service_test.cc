// kestrelsvc as a real process under the service control stand-in, on a real
// registry file and SQLite database.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "platform/names.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "service/config/settings.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using platform::ServiceStatus;

constexpr char kName[] = "kestrelsvc";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(instance_.AddSqlite("kestrel", &error)) << error;
    platform::ScmResult r = scm_.Create(kName, KESTRELSVC);
    ASSERT_TRUE(r.ok()) << r.message;
  }
  void TearDown() override {
    ServiceStatus s;
    if (scm_.Query(kName, &s).ok() && s.process_id > 0) kill(s.process_id, SIGKILL);
  }
  platform::RegKey Settings() {
    platform::RegKey key;
    EXPECT_TRUE(registry_.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    return key;
  }
  // The reported statuses, in order, as "state/type/controls/win32/specific/waithint".
  std::vector<std::string> History() {
    std::istringstream in(
        kestrel::testing::ReadFile(instance_.root() + "/log/kestrelsvc.status.log"));
    std::vector<std::string> out;
    unsigned state, controls, type, win32, specific, cp, hint;
    long pid;
    while (in >> state >> controls >> type >> win32 >> specific >> cp >> hint >> pid) {
      out.push_back(std::to_string(state) + "/" + std::to_string(type) + "/" +
                    std::to_string(controls) + "/" + std::to_string(win32) + "/" +
                    std::to_string(specific) + "/" + std::to_string(hint));
    }
    return out;
  }
  int ServerRows() {
    db::DbConnection db;
    if (db.ConnectBuiltIn("kestrel") != 1) return -1;
    auto q = db.Main();
    q.Exec("SELECT COUNT(*) FROM servers", db::kFetchFirst);
    return q.Int(1) - 1;  // less this connection's own row
  }
  std::string Events() { return kestrel::testing::ReadFile(instance_.root() + "/log/events.log"); }
  ServiceStatus StartAndWait() {
    ServiceStatus s;
    EXPECT_TRUE(scm_.Start(kName).ok());
    EXPECT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
    return s;
  }
  static bool Gone(pid_t pid) {
    if (pid <= 0) return true;
    for (int i = 0; i < 250; ++i) {
      if (kill(pid, 0) != 0) return true;
      platform::SleepMs(20);
    }
    return false;
  }

  kestrel::testing::DbInstance instance_;
  platform::Registry registry_{platform::RegistryFilePath(instance_.root())};
  platform::ServiceControlManager scm_{instance_.root()};
};

TEST_F(ServiceTest, StartsAndStopsWithItsStatusesInOrder) {
  ServiceStatus s = StartAndWait();
  ASSERT_EQ(s.current_state, platform::kServiceRunning);
  EXPECT_EQ(ServerRows(), 1) << "the service registered this computer";
  pid_t pid = s.process_id;

  uint32_t before = platform::GetTickCount32();
  platform::ScmResult r = scm_.Control(kName, platform::kControlStop, &s);
  ASSERT_TRUE(r.ok()) << r.message;
  uint32_t took = platform::GetTickCount32() - before;
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_GE(took, 2100u) << "the sequence's delays";
  EXPECT_LT(took, 6000u);
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(ServerRows(), 0) << "Disconnect removed the row";
  EXPECT_EQ(History(), (std::vector<std::string>{"2/16/5/0/0/100000", "4/272/5/0/0/0",
                                                 "3/16/5/0/0/100000", "1/16/7/0/0/0"}));
  EXPECT_EQ(Events(), "") << "a good start writes no event";
}

TEST_F(ServiceTest, ShutdownBySignalAndOtherControlsIgnored) {
  ServiceStatus s = StartAndWait();
  ASSERT_EQ(s.current_state, platform::kServiceRunning);
  for (uint32_t code : {platform::kControlInterrogate, platform::kControlPause, 6u}) {
    ASSERT_TRUE(scm_.Control(kName, code, &s).ok());
    EXPECT_EQ(s.current_state, platform::kServiceRunning);
  }
  EXPECT_EQ(History().size(), 2u) << "ignored controls report nothing";
  ASSERT_EQ(kill(s.process_id, SIGTERM), 0);
  EXPECT_TRUE(Gone(s.process_id));
  ASSERT_TRUE(scm_.Query(kName, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
}

TEST_F(ServiceTest, StartUpFailuresGiveTheirEventAndExitCodes) {
  struct Case {
    const char* title;
    bool remove_key;
    const char* dsn;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"settings key missing",
       true,
       nullptr,
       {"Kestrel error 0 0xC0000002", "Kestrel error 0 0xC0000001"}},
      {"database unreachable", false, "no_such_dsn", {"Kestrel error 0 0xC0000001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::remove((instance_.root() + "/log/events.log").c_str());
    std::remove((instance_.root() + "/log/kestrelsvc.status.log").c_str());
    if (c.remove_key) {
      ASSERT_TRUE(registry_.DeleteKeyTree(kSettingsKeyPath).ok());
    } else {
      ASSERT_TRUE(Settings().SetString("kestrel dsn", c.dsn).ok());
    }
    ServiceStatus s = StartAndWait();
    EXPECT_EQ(s.current_state, platform::kServiceStopped);
    EXPECT_EQ(s.win32_exit_code, platform::kErrorServiceSpecificError);
    EXPECT_EQ(s.service_specific_exit_code, 1u);
    std::string events = Events();
    std::string expected;
    for (const std::string& e : c.events) expected += e + "\n";
    EXPECT_EQ(events, expected);
    EXPECT_EQ(History(), (std::vector<std::string>{"2/16/5/0/0/100000", "1/272/5/1066/1/0"}));
    EXPECT_TRUE(Gone(s.process_id));
    // Put the settings back for the next case.
    std::string error;
    ASSERT_TRUE(instance_.AddSqlite("kestrel", &error)) << error;
    ASSERT_TRUE(Settings().SetString("kestrel dsn", "kestrel").ok());
  }
}

TEST_F(ServiceTest, StopDuringStartUpEndsStoppedWithNothingLeft) {
  ASSERT_TRUE(scm_.Start(kName).ok());
  ServiceStatus s;
  // The service is in its first second (START_PENDING, before InitEngine).
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(scm_.Query(kName, &s).ok());
    if (History().size() == 1) break;
    platform::SleepMs(10);
  }
  platform::ScmResult r = scm_.Control(kName, platform::kControlStop, &s);
  ASSERT_TRUE(r.ok()) << r.message;
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
  EXPECT_TRUE(Gone(s.process_id));
  EXPECT_EQ(History(),
            (std::vector<std::string>{"2/16/5/0/0/100000", "3/16/5/0/0/100000", "1/16/7/0/0/0"}));
  EXPECT_EQ(ServerRows(), 0);
}

TEST_F(ServiceTest, StartedDirectlyItReturnsAtOnceAndTouchesNothing) {
  std::string cmd =
      "KESTREL_HOME=" + instance_.root() + " ODBCSYSINI=" + instance_.root() + "/odbc " KESTRELSVC;
  uint32_t before = platform::GetTickCount32();
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(platform::GetTickCount32() - before, 900u) << "no start-up pause";
  EXPECT_EQ(ServerRows(), 0);
  EXPECT_EQ(Events(), "");
  EXPECT_FALSE(kestrel::testing::FileExists(instance_.root() + "/log/kestrelsvc.status.log"));
}

}  // namespace
}  // namespace kestrel::service
