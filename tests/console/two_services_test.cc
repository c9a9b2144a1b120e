// Two computers of one site on one PostgreSQL database, played by two
// kestrelsvc instances on this machine: each has its own instance root, its
// own computer name ("ComputerName", the address it listens on: 127.0.0.2
// and 127.0.0.3 are both this machine) and the site's TCP port and shared
// key, and each registers in `servers`. One console, started on the first
// with the site's own database login, blocks a program: both services then
// refuse it (666).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/core/startup.h"
#include "database/odbc_util.h"
#include "platform/com/client.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "provision/registry_defaults.h"
#include "provision/site_login.h"
#include "service/com/identities.h"
#include "tests/console/scripted_ui.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"
#include "tests/tools/tool_process.h"

namespace kestrel::console {
namespace {

using kestrel::testing::DbInstance;
using kestrel::testing::PgServer;
using kestrel::testing::TempDir;

void SetString(const std::string& root, const std::string& key, const char* name,
               const std::string& value) {
  platform::Registry reg(platform::RegistryFilePath(root));
  platform::RegKey k;
  ASSERT_TRUE(reg.CreateKey(key, &k).ok());
  ASSERT_TRUE(k.SetString(name, value).ok());
}

void SetDword(const std::string& root, const std::string& key, const char* name, uint32_t value) {
  platform::Registry reg(platform::RegistryFilePath(root));
  platform::RegKey k;
  ASSERT_TRUE(reg.CreateKey(key, &k).ok());
  ASSERT_TRUE(k.SetDword(name, value).ok());
}

std::string GetString(const std::string& root, const std::string& key, const char* name) {
  platform::Registry reg(platform::RegistryFilePath(root));
  platform::RegKey k;
  std::string value;
  if (reg.OpenKey(key, platform::RegAccess::kRead, &k).ok()) k.QueryString(name, &value);
  return value;
}

// A service the test started, stopped when the test ends.
class RunningService {
 public:
  explicit RunningService(const std::string& root) : scm_(root) {}
  ~RunningService() {
    platform::ServiceStatus s;
    if (scm_.Query("kestrelsvc", &s).ok() && s.current_state != platform::kServiceStopped) {
      scm_.Control("kestrelsvc", platform::kControlStop, &s);
      scm_.WaitWhilePending("kestrelsvc", platform::kServiceStopPending, &s);
    }
  }
  bool Start() {
    platform::ServiceStatus s;
    if (!scm_.Create("kestrelsvc", KESTRELSVC).ok() || !scm_.Start("kestrelsvc").ok()) return false;
    scm_.WaitWhilePending("kestrelsvc", platform::kServiceStartPending, &s);
    return s.current_state == platform::kServiceRunning;
  }

 private:
  platform::ServiceControlManager scm_;
};

// The object of the service listening at address, reached over TCP as
// another computer's console would (the shared key from root's registry);
// waits until the service listens.
std::unique_ptr<com::RemoteObject> Remote(const std::string& address, const std::string& root) {
  for (int i = 0; i < 200; ++i) {
    std::unique_ptr<com::RemoteObject> obj;
    std::string error;
    if (com::Succeeded(com::CreateRemoteInstance("tcp:" + address, service::kClsidMiniDcom,
                                                 service::IDoubleDesc(), root, &obj, &error))) {
      return obj;
    }
    platform::SleepMs(50);
  }
  return nullptr;
}

// What the service answers for a request of program.
int32_t Request(com::RemoteObject* obj, const std::string& program) {
  const std::string row = "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n";
  com::Args args = {com::Value::Int(1),
                    com::Value::Str(program),
                    com::Value::Int(5000),
                    com::Value::Str("mac"),
                    com::Value::Str("192.0.2.1"),
                    com::Value::Int(80),
                    com::Value::Int(service::kWebFilterCheck),
                    com::Value::Str(row),
                    com::Value::Int(static_cast<int32_t>(row.size()))};
  return obj->Call("WebFilterData", args);
}

TEST(TwoServicesTest, OneConsoleBlocksOnBothServicesOfOneDatabase) {
  PgServer pg;
  if (!PgServer::Find(&pg)) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
  const std::string settings_key = kSettingsKey;
  const std::string class_key = provision::CallClassKeyPath();
  const std::string kAddressA = "127.0.0.2", kAddressB = "127.0.0.3";
  const uint16_t port = static_cast<uint16_t>(44000 + getpid() % 1000);

  // Computer A: the database with the site's role, made in this process.
  DbInstance a;
  std::string error;
  ASSERT_TRUE(a.AddPostgres(pg, "kestrel", "_two", &error)) << error;
  const db::DbLogin login = a.login();
  ASSERT_FALSE(login.built_in());
  SetString(a.root(), settings_key, "ComputerName", kAddressA);

  // Computer B: its administrator copies the shared key and the database
  // login from A, as for any computer of the site, and runs kestrel-init
  // with its own computer name on the same database.
  TempDir b;
  SetString(b.path(), class_key, "SharedKey", GetString(a.root(), class_key, "SharedKey"));
  SetString(b.path(), settings_key, "DatabaseLogin", login.user);
  SetString(b.path(), settings_key, "DatabasePassword", login.password);
  // DbInstance names the database after the process.
  const std::string database = "kestrel_t" + std::to_string(getpid()) + "_two";
  testing::ToolRun init =
      testing::RunTool({KESTREL_INIT, "--engine=postgresql", "--host=" + pg.host,
                        "--port=" + std::to_string(pg.port), "--database=" + database,
                        "--computer-name=" + kAddressB},
                       {.home = b.path()});
  ASSERT_EQ(init.exit_code, 0) << init.out;
  EXPECT_NE(init.out.find("credentials: kept (role " + login.user + ")"), std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("shared key: kept"), std::string::npos) << init.out;
  EXPECT_EQ(GetString(b.path(), settings_key, "ComputerName"), kAddressB);

  // Both listen on TCP on their own address, with the site's port.
  const std::vector<std::pair<std::string, std::string>> computers = {{a.root(), kAddressA},
                                                                      {b.path(), kAddressB}};
  for (const auto& [root, address] : computers) {
    SetDword(root, class_key, "TcpEnabled", 1);
    SetDword(root, class_key, "Port", port);
    SetString(root, class_key, "ListenAddress", address);
  }

  // A program both services know from their start.
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel", login), 1);
  db.ExecuteSql("INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/curl')",
                db::kFetchFirst);
  db.ExecuteSql("SELECT user_id FROM users WHERE username = '/usr/bin/curl'", db::kFetchFirst);
  const int32_t user_id = db.Int(1);
  ASSERT_GT(user_id, 0);

  RunningService service_a(a.root()), service_b(b.path());
  ASSERT_TRUE(service_a.Start());
  ASSERT_TRUE(service_b.Start());
  auto obj_a = Remote(kAddressA, a.root());
  auto obj_b = Remote(kAddressB, a.root());
  ASSERT_NE(obj_a, nullptr);
  ASSERT_NE(obj_b, nullptr);
  db.ExecuteSql("SELECT server FROM servers ORDER BY server", db::kFetchOpen);
  std::vector<std::string> servers;
  while (db::Succeeded(db.Fetch())) servers.emplace_back(db.col(1));
  db.CloseCursor();
  EXPECT_EQ(servers, (std::vector<std::string>{kAddressA, kAddressB}));
  EXPECT_NE(Request(obj_a.get(), "/usr/bin/curl"), 666);
  EXPECT_NE(Request(obj_b.get(), "/usr/bin/curl"), 666);

  // The console on A: the site's login from the registry, A's own service
  // through the local socket, B's over TCP (A's row is its own computer's).
  ScriptedUi ui;
  ui.passwords = {std::nullopt};
  ConsoleState state;
  state.root = a.root();
  ASSERT_EQ(RunStartup(&ui, &state), StartupOutcome::kSignInCancelled);
  EXPECT_EQ(ui.messages, (std::vector<Msg>{Msg::kFirstLogon}));
  EXPECT_EQ(state.settings.login.user, login.user);
  ASSERT_TRUE(state.service->has_local());
  EXPECT_EQ(state.service->remote_names_tried(), (std::vector<std::string>{kAddressB}));
  EXPECT_EQ(state.service->remote_count(), 1);

  state.service->BlockUser(&state.db, user_id, 3);
  EXPECT_EQ(ui.messages.size(), 1u) << "no failure shown";
  EXPECT_EQ(Request(obj_a.get(), "/usr/bin/curl"), 666);
  EXPECT_EQ(Request(obj_b.get(), "/usr/bin/curl"), 666);
  ShutDown(&state);

  // Without the site's password the console cannot reach the database: the
  // built-in login is not the site's.
  SetString(a.root(), settings_key, "DatabasePassword", "wrong");
  ScriptedUi ui2;
  ConsoleState refused;
  refused.root = a.root();
  EXPECT_EQ(RunStartup(&ui2, &refused), StartupOutcome::kDatabaseError);
  EXPECT_EQ(ui2.messages, (std::vector<Msg>{Msg::kLocalDatabaseError}));
  ShutDown(&refused);

  // No log, status or configuration file of either instance holds the
  // password.
  for (const std::string& root : {a.root(), b.path()}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() || e.path().filename() == "registry.reg") continue;
      EXPECT_EQ(testing::ReadFile(e.path().string()).find(login.password), std::string::npos)
          << e.path();
    }
  }
}

}  // namespace
}  // namespace kestrel::console
