// The console's start-up on a real SQLite database: the registry values, the
// local and the second data source with their failure messages, and the
// language value.
#include "console/core/startup.h"

#include "console/core/sign_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

TEST(ConsoleSettingsTest, LanguageIsRussianOnlyForExactlyRus) {
  ConsoleInstance& instance = ConsoleInstance::Fresh();
  struct Case {
    const char* lang;
    bool russian;
  } cases[] = {{"RUS", true}, {"rus", false}, {"ENG", false}, {"", false}, {"RUSSIAN", false}};
  for (const Case& c : cases) {
    instance.SetString(kSettingsKey, "lang", c.lang);
    ConsoleSettings s;
    ASSERT_TRUE(ReadConsoleSettings(instance.registry(), &s));
    EXPECT_EQ(s.russian, c.russian) << c.lang;
    EXPECT_EQ(s.dsn, "kestrel");
    EXPECT_EQ(s.version, "1");  // absent
  }
}

// The site's database login and this computer's name in `servers`: the
// registry's when set, the built-in login and the host name otherwise.
TEST(ConsoleSettingsTest, LoginAndComputerNameComeFromTheRegistry) {
  ConsoleInstance& instance = ConsoleInstance::Fresh();
  ConsoleSettings s;
  ASSERT_TRUE(ReadConsoleSettings(instance.registry(), &s));
  EXPECT_TRUE(s.login.built_in());
  EXPECT_EQ(s.computer_name, platform::LocalHostName());
  instance.SetString(kSettingsKey, "DatabaseLogin", "kestrel_site");
  instance.SetString(kSettingsKey, "DatabasePassword", "0123abcd");
  instance.SetString(kSettingsKey, "ComputerName", "pc-17");
  ASSERT_TRUE(ReadConsoleSettings(instance.registry(), &s));
  EXPECT_EQ(s.login.user, "kestrel_site");
  EXPECT_EQ(s.login.password, "0123abcd");
  EXPECT_EQ(s.computer_name, "pc-17");
  // The SQLite driver takes any login: start-up reaches sign-in with it.
  ScriptedUi ui;
  ui.passwords = {std::nullopt};
  ConsoleState state;
  state.root = instance.root();
  EXPECT_EQ(RunStartup(&ui, &state), StartupOutcome::kSignInCancelled);
  ShutDown(&state);
  platform::RegKey k;
  ASSERT_TRUE(instance.registry().OpenKey(kSettingsKey, platform::RegAccess::kWrite, &k).ok());
  for (const char* name : {"DatabaseLogin", "DatabasePassword", "ComputerName"}) {
    k.DeleteValue(name);
  }
}

struct StartupCase {
  const char* name;
  // Registry and database set-up before start-up.
  const char* dsn;  // nullptr: leave as provisioned; "" removes the value
  const char* system_update;
  bool delete_registry;
  StartupOutcome outcome;
  std::vector<Msg> messages;
  bool connected;
};

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, FollowsTheFailureTable) {
  const StartupCase& c = GetParam();
  ConsoleInstance& instance = ConsoleInstance::Fresh();
  ASSERT_TRUE(instance.ok());
  if (c.system_update != nullptr) {
    db::ConsoleDb db;
    ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
    db.ExecuteSql(c.system_update, db::kFetchFirst);
  }
  if (c.dsn != nullptr) {
    platform::RegKey k;
    ASSERT_TRUE(instance.registry().OpenKey(kSettingsKey, platform::RegAccess::kWrite, &k).ok());
    if (*c.dsn == '\0') {
      k.DeleteValue("kestrel dsn");
    } else {
      k.SetString("kestrel dsn", c.dsn);
    }
  }
  if (c.delete_registry) std::remove(platform::RegistryFilePath(instance.root()).c_str());

  ScriptedUi ui;
  ui.answers = {false};           // do not start the service
  ui.passwords = {std::nullopt};  // Cancel at sign-in
  ConsoleState state;
  state.root = instance.root();
  EXPECT_EQ(RunStartup(&ui, &state), c.outcome);
  EXPECT_EQ(ui.messages, c.messages);
  EXPECT_EQ(state.db.connected(), c.connected);
  EXPECT_FALSE(state.sql_server);
  ShutDown(&state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTest,
    ::testing::Values(StartupCase{"RegistryFileMissing",
                                  nullptr,
                                  nullptr,
                                  true,
                                  StartupOutcome::kRegistryError,
                                  {Msg::kRegistryError},
                                  false},
                      StartupCase{"DataSourceNameMissing",
                                  "",
                                  nullptr,
                                  false,
                                  StartupOutcome::kRegistryError,
                                  {Msg::kRegistryError},
                                  false},
                      StartupCase{"DataSourceUnreachable",
                                  "nosuch",
                                  nullptr,
                                  false,
                                  StartupOutcome::kDatabaseError,
                                  {Msg::kLocalDatabaseError},
                                  false},
                      // No service registered: the question, then sign-in (a first logon)
                      // cancelled.
                      StartupCase{"LocalDatabase",
                                  nullptr,
                                  nullptr,
                                  false,
                                  StartupOutcome::kSignInCancelled,
                                  {Msg::kServiceNotRunning, Msg::kFirstLogon},
                                  true},
                      // The second data source cannot be reached: one message, then the
                      // local database serves. Its login password is also the sign-in
                      // password of a database from before the hash: no first logon.
                      StartupCase{
                          "SecondDataSourceUnreachable",
                          nullptr,
                          "UPDATE system SET SqlName = 'x', SqlPass = 'y', SqlSrvDsn = 'nosuch', "
                          "UseSqlServer = 1",
                          false,
                          StartupOutcome::kSignInCancelled,
                          {Msg::kSqlServerError, Msg::kServiceNotRunning},
                          true}),
    [](const ::testing::TestParamInfo<StartupCase>& p) { return p.param.name; });

TEST(StartupSecondSourceTest, SwitchesToTheSecondDataSourceWhenItAnswers) {
  ConsoleInstance& instance = ConsoleInstance::Fresh();
  ASSERT_TRUE(instance.ok());
  {
    db::ConsoleDb db;
    ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
    // The same SQLite database under its own name stands in for a shared one.
    db.ExecuteSql(
        "UPDATE system SET SqlName = 'administrator', SqlPass = 'db-login-1', SqlSrvDsn = "
        "'kestrel', "
        "UseSqlServer = 1",
        db::kFetchFirst);
  }
  ScriptedUi ui;
  ui.answers = {false};
  // A database from before the hash: the login password signs in once.
  ui.passwords = {"db-login-1"};
  ConsoleState state;
  state.root = instance.root();
  EXPECT_EQ(RunStartup(&ui, &state), StartupOutcome::kReady);
  EXPECT_TRUE(state.sql_server);
  EXPECT_EQ(state.sql_dsn, "kestrel");
  EXPECT_EQ(state.sql_pass, "db-login-1");
  EXPECT_EQ(ui.messages, (std::vector<Msg>{Msg::kServiceNotRunning}));
  // Signing in stored the hash and left the login password as it was.
  state.db.ExecuteSql("SELECT SqlPass FROM system", db::kFetchFirst);
  EXPECT_STREQ(state.db.col(1), "db-login-1");
  EXPECT_TRUE(VerifyPassword("db-login-1", ReadStoredPassword(&state.db).hash));
  ShutDown(&state);
}

}  // namespace
}  // namespace kestrel::console
