// The console's connection to a real kestrelsvc through the call interface:
// start-up starting a stopped service, the liveness texts as the service
// stops and starts, the block call's reconnect rules, and the services of
// other computers in `servers` over TCP with the shared key.
#include "console/core/service_connection.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/startup.h"
#include "platform/tick.h"
#include "provision/registry_defaults.h"
#include "service/com/identities.h"
#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

std::vector<Msg> Liveness(ServiceConnection* conn) {
  std::vector<Msg> texts;
  conn->CheckLiveness([&texts](Msg id) { texts.push_back(id); });
  return texts;
}

TEST(ServiceConnectionTest, YesAtStartUpStartsTheStoppedService) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ASSERT_EQ(instance.State(), platform::kServiceStopped);
  ScriptedUi ui;
  ui.answers = {true};
  ui.passwords = {std::nullopt};
  ConsoleState state;
  state.root = instance.root();
  EXPECT_EQ(RunStartup(&ui, &state), StartupOutcome::kSignInCancelled);
  EXPECT_EQ(ui.messages, (std::vector<Msg>{Msg::kServiceNotRunning, Msg::kFirstLogon}));
  EXPECT_EQ(instance.State(), platform::kServiceRunning);
  ASSERT_TRUE(state.service->has_local());
  EXPECT_TRUE(Liveness(state.service.get()).empty());
  ShutDown(&state);
}

TEST(ServiceConnectionTest, NoAtStartUpLeavesTheConsoleWithoutTheService) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ScriptedUi ui;
  ui.answers = {false};
  ui.passwords = {std::nullopt};
  ConsoleState state;
  state.root = instance.root();
  RunStartup(&ui, &state);
  EXPECT_EQ(instance.State(), platform::kServiceStopped);
  EXPECT_FALSE(state.service->has_local());
  EXPECT_EQ(Liveness(state.service.get()), (std::vector<Msg>{Msg::kStatusCannotConnect}));
}

TEST(ServiceConnectionTest, LivenessTextsFollowTheServiceStoppedAndStartedAgain) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ASSERT_TRUE(instance.StartService());
  ScriptedUi ui;
  ServiceConnection conn(instance.root(), &ui);
  ASSERT_EQ(conn.ReconnectService(), 1);
  EXPECT_TRUE(Liveness(&conn).empty());

  ASSERT_TRUE(instance.StopService());
  for (int second = 0; second < 2; ++second) {
    EXPECT_EQ(Liveness(&conn), (std::vector<Msg>{Msg::kStatusLost, Msg::kStatusCannotConnect}));
  }
  EXPECT_EQ(instance.State(), platform::kServiceStopped);  // the test does not start it

  ASSERT_TRUE(instance.StartService());
  EXPECT_EQ(Liveness(&conn), (std::vector<Msg>{Msg::kStatusLost, Msg::kStatusRestored}));
  EXPECT_TRUE(Liveness(&conn).empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST(ServiceConnectionTest, BlockWritesTheDatabaseAndReconnectsOnce) {
  struct Case {
    const char* name;
    bool delete_service;  // the service cannot be started again
    std::vector<Msg> messages;
  } cases[] = {
      {"activation starts the stopped service", false, {}},
      {"service gone", true, {Msg::kLocalConnectCheck, Msg::kLocalConnectUnable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
    db::ConsoleDb db;
    ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
    db.ExecuteSql("INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/curl')",
                  db::kFetchFirst);
    db.ExecuteSql("SELECT user_id FROM users WHERE username = '/usr/bin/curl'", db::kFetchFirst);
    int32_t user_id = db.Int(1);
    ASSERT_GT(user_id, 0);
    ASSERT_TRUE(instance.StartService());
    ScriptedUi ui;
    ServiceConnection conn(instance.root(), &ui);
    ASSERT_EQ(conn.ConnectService(), 0);
    ASSERT_TRUE(instance.StopService());
    if (c.delete_service) {
      ASSERT_TRUE(instance.scm().Delete("kestrelsvc").ok());
    }

    conn.BlockUser(&db, user_id, 3);
    EXPECT_EQ(ui.messages, c.messages);
    // The database is written first, whatever the service says.
    db.BindInteger(1, static_cast<uint32_t>(user_id));
    db.ExecuteSql("SELECT blocked, blockreason FROM users WHERE user_id = (?)", db::kFetchFirst);
    EXPECT_EQ(db.Int(1), 1);
    EXPECT_EQ(db.Int(2), 3);
    conn.UnblockUser(&db, user_id);
    db.BindInteger(1, static_cast<uint32_t>(user_id));
    db.ExecuteSql("SELECT blocked FROM users WHERE user_id = (?)", db::kFetchFirst);
    EXPECT_EQ(db.Int(1), 0);
    conn.Release();
  }
}

TEST(ServiceConnectionTest, OnlyTheTrafficLimitCallReconnects) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ScriptedUi ui;
  ServiceConnection conn(instance.root(), &ui);
  // Stopped, no object: nothing starts the service.
  conn.TrafAdd(1);
  conn.ReloadConditions();
  EXPECT_FALSE(conn.has_local());
  EXPECT_EQ(instance.State(), platform::kServiceStopped);
  // Running: the other calls still need an object made before...
  ASSERT_TRUE(instance.StartService());
  conn.TimeAdd(1);
  conn.ReloadLimitData(1, 0);
  conn.SetRulesChanged();
  conn.RulesTick();
  EXPECT_FALSE(conn.rules_changed());
  EXPECT_FALSE(conn.has_local());
  // ...while the traffic limit call connects.
  conn.TrafAdd(1);
  EXPECT_TRUE(conn.has_local());
  TrafTimeData data;
  EXPECT_TRUE(com::Succeeded(conn.GetTrafTimeData(1, &data)));
  EXPECT_TRUE(ui.messages.empty());
}

TEST(ServiceConnectionTest, RemoteServicesFromServersAtMostTenEachFailureShown) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  // The service also listens on TCP, so "127.0.0.1" as another computer's
  // name reaches it with the shared key; 127.0.0.2 and up refuse.
  const uint16_t port = static_cast<uint16_t>(43000 + getpid() % 1000);
  instance.SetDword(provision::CallClassKeyPath().c_str(), "TcpEnabled", 1);
  instance.SetDword(provision::CallClassKeyPath().c_str(), "Port", port);
  ASSERT_TRUE(instance.StartService());
  // The service reports running before its class object listens: wait
  // until TCP answers.
  for (int i = 0; i < 200; ++i) {
    std::unique_ptr<com::RemoteObject> probe;
    std::string error;
    if (com::Succeeded(com::CreateRemoteInstance("tcp:127.0.0.1", service::kClsidMiniDcom,
                                                 service::IDoubleDesc(), instance.root(), &probe,
                                                 &error))) {
      break;
    }
    platform::SleepMs(50);
  }
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
  std::vector<std::string> names = {"127.0.0.1"};
  for (int i = 2; i <= 12; ++i) names.push_back("127.0.0." + std::to_string(i));
  for (const std::string& n : names) {
    db.BindText(1, n);
    db.ExecuteSql("INSERT INTO servers (server) VALUES ( (?) )", db::kFetchFirst);
  }
  ScriptedUi ui;
  ServiceConnection conn(instance.root(), &ui);
  EXPECT_EQ(conn.ConnectRemoteServices(&db), 1);
  EXPECT_EQ(conn.remote_count(), 1);
  // Twelve rows, ten tried; the nine that cannot be reached are each shown.
  ASSERT_EQ(conn.remote_names_tried(),
            std::vector<std::string>(names.begin(), names.begin() + kMaxRemoteServices));
  std::vector<Msg> expected(9, Msg::kRemoteConnectionError);
  EXPECT_EQ(ui.messages, expected);
  EXPECT_EQ(ui.extras,
            std::vector<std::string>(names.begin() + 1, names.begin() + kMaxRemoteServices));

  // A block without a local object still reaches the remote service.
  db.ExecuteSql("INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/wget')",
                db::kFetchFirst);
  conn.BlockUser(&db, 1, 3);
  EXPECT_EQ(ui.messages.size(), 9u);
  TrafTimeData data;
  EXPECT_TRUE(com::Failed(conn.GetTrafTimeData(1, &data)));  // local service only
  conn.Release();
}

}  // namespace
}  // namespace kestrel::console
