// kestrelsvc as a real process under the service control stand-in, on a real
// registry file and SQLite database.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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

// A SQLite database with no table: one page of 4096 bytes, the file header
// and an empty schema table.
std::string EmptySqliteDatabase() {
  // The page starts as 4096 zero bytes, so every header field and cell area not written below
  // stays zero.
  std::string page(4096, '\0');
  // The helper writes each value's low byte at consecutive offsets from at; at is a by-value copy,
  // so each call starts at its own offset.
  auto put = [&](size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) page[at++] = static_cast<char>(b);
  };
  // The explicit length of 16 keeps the trailing NUL of the magic string, which a plain
  // literal-to-string conversion would cut off at 15 bytes.
  page.replace(0, 16, std::string("SQLite format 3\0", 16));
  put(16, {0x10, 0x00, 1, 1, 0, 64, 32, 32});   // page size, versions, payload fractions
  put(24, {0, 0, 0, 1});                        // change counter
  put(28, {0, 0, 0, 1});                        // pages in the file
  put(44, {0, 0, 0, 4});                        // schema format
  put(56, {0, 0, 0, 1});                        // UTF-8
  put(92, {0, 0, 0, 1});                        // valid for change 1
  put(96, {0x00, 0x2E, 0x63, 0x01});            // written by 3.40.1
  put(100, {0x0D, 0, 0, 0, 0, 0x10, 0x00, 0});  // leaf table page, no cells
  return page;
}

// One instance root for the whole suite, made afresh for each test: the ODBC
// driver manager and the driver stay loaded in this process, and read the
// ODBC configuration of the first root they saw for as long as they do.
class ServiceTest : public ::testing::Test {
 protected:
  // A single DbInstance is shared by every test and freed only in TearDownTestSuite, so instance_
  // in each fixture object refers to it.
  static void SetUpTestSuite() { suite_instance_ = new kestrel::testing::DbInstance(); }
  static void TearDownTestSuite() {
    delete suite_instance_;
    suite_instance_ = nullptr;
  }
  void SetUp() override {
    // What an earlier test left: registry, database, logs, service files.
    std::error_code ec;
    // The error_code overload of remove_all does not throw, so an entry that an earlier test never
    // created is simply skipped.
    for (const char* name : {"registry.reg", "kestrel.db", "kestrel.db-wal", "kestrel.db-shm",
                             "kestrel.db-journal", "log", "run"}) {
      std::filesystem::remove_all(instance_.root() + "/" + name, ec);
    }
    std::string error;
    // The data source is added again after the files are removed, and the service entry is created
    // again; a failed ASSERT here stops the test before its body runs.
    ASSERT_TRUE(instance_.AddSqlite("kestrel", &error)) << error;
    platform::ScmResult r = scm_.Create(kName, KESTRELSVC);
    ASSERT_TRUE(r.ok()) << r.message;
  }
  void TearDown() override {
    ServiceStatus s;
    // Killing any process the control manager still records keeps a test that failed midway from
    // leaving the service running into the next test.
    if (scm_.Query(kName, &s).ok() && s.process_id > 0) kill(s.process_id, SIGKILL);
  }
  platform::RegKey Settings() {
    platform::RegKey key;
    // If opening fails, the EXPECT records a failure and the default RegKey is returned, so a
    // later SetString on it fails the calling ASSERT.
    EXPECT_TRUE(registry_.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    return key;
  }
  // The reported statuses, in order, as "state/type/controls/win32/specific/waithint".
  std::vector<std::string> History() {
    std::istringstream in(
        kestrel::testing::ReadFile(instance_.root() + "/log/kestrelsvc.status.log"));
    std::vector<std::string> out;
    std::string date, time, name;
    unsigned state, controls, type, win32, specific, cp, hint;
    long pid;
    // Each line holds eleven fields: date, time, state name, then state, controls, type, win32,
    // specific, checkpoint, wait hint and pid. The loop stops at the first line that does not
    // parse.
    while (in >> date >> time >> name >> state >> controls >> type >> win32 >> specific >> cp >>
           hint >> pid) {
      EXPECT_EQ(name, platform::ServiceStateName(state));
      EXPECT_EQ(date.size(), 10u) << date;
      EXPECT_EQ(time.size(), 8u) << time;
      // The string puts type before controls, unlike the file's order. The checkpoint and pid are
      // read only to consume their fields.
      out.push_back(std::to_string(state) + "/" + std::to_string(type) + "/" +
                    std::to_string(controls) + "/" + std::to_string(win32) + "/" +
                    std::to_string(specific) + "/" + std::to_string(hint));
    }
    return out;
  }
  int ServerRows() {
    db::DbConnection db;
    // Any result other than 1 is treated as a failed connection, and -1 is returned so it cannot
    // be mistaken for a count of 0.
    if (db.ConnectBuiltIn("kestrel") != 1) return -1;
    auto q = db.Main();
    q.Exec("SELECT COUNT(*) FROM servers", db::kFetchFirst);
    return q.Int(1) - 1;  // less this connection's own row
  }
  std::string Events() { return kestrel::testing::ReadFile(instance_.root() + "/log/events.log"); }
  // After the wait, the status is whatever followed start pending: running on success, or stopped
  // with exit codes when start-up fails.
  ServiceStatus StartAndWait() {
    ServiceStatus s;
    EXPECT_TRUE(scm_.Start(kName).ok());
    EXPECT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
    return s;
  }
  static bool Gone(pid_t pid) {
    // A pid of 0 or below is treated as gone, because kill would then address a process group
    // instead of one process.
    if (pid <= 0) return true;
    // The process is polled 250 times, 20 ms apart, giving about 5 seconds. Signal 0 only checks
    // that the process exists, and a nonzero result ends the wait.
    for (int i = 0; i < 250; ++i) {
      if (kill(pid, 0) != 0) return true;
      platform::SleepMs(20);
    }
    return false;
  }

  static inline kestrel::testing::DbInstance* suite_instance_ = nullptr;
  // Members are initialized in declaration order, so registry_ and scm_ below can use
  // instance_.root() only because instance_ is declared first.
  kestrel::testing::DbInstance& instance_ = *suite_instance_;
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
  // Unsigned subtraction of the two tick counts still gives the right duration if the counter
  // wraps between the reads.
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
  // Each of these codes, including the raw code 6, must be answered with the state unchanged at
  // running.
  for (uint32_t code : {platform::kControlInterrogate, platform::kControlPause, 6u}) {
    ASSERT_TRUE(scm_.Control(kName, code, &s).ok());
    EXPECT_EQ(s.current_state, platform::kServiceRunning);
  }
  // Only the two statuses from start-up are in the log; an ignored control adds no line.
  EXPECT_EQ(History().size(), 2u) << "ignored controls report nothing";
  // SIGTERM goes to the process directly, without the control manager, and the service must still
  // end stopped with a win32 exit code of 0.
  ASSERT_EQ(kill(s.process_id, SIGTERM), 0);
  EXPECT_TRUE(Gone(s.process_id));
  ASSERT_TRUE(scm_.Query(kName, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
}

TEST_F(ServiceTest, StartUpFailuresGiveTheirEventAndExitCodes) {
  const std::string db = instance_.root() + "/kestrel.db";
  const std::string reg_file = platform::RegistryFilePath(instance_.root());
  const std::string saved_db = kestrel::testing::ReadFile(db);
  const std::string saved_reg = kestrel::testing::ReadFile(reg_file);
  ASSERT_FALSE(saved_db.empty());
  // Each removal ignores its result, so this works whether the database is a file, a directory or
  // absent. rmdir only removes the directory placed by the directory case.
  auto remove_database = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((db + suffix).c_str());
    }
    rmdir(db.c_str());
  };
  struct Event {
    const char* id;
    std::string text;  // a part of the event's text
  };
  struct Case {
    const char* title;
    std::function<void()> damage;
    std::vector<Event> events;
    bool database_absent_after = false;
  };
  // Each case damages one thing and lists the events expected, in order. Only the missing-key case
  // expects two events, the second being the failed connection that follows.
  const Case cases[] = {
      {"settings key missing",
       [&] { ASSERT_TRUE(registry_.DeleteKeyTree(kSettingsKeyPath).ok()); },
       {{"0xC0000002",
         "the settings key HKEY_LOCAL_MACHINE\\Software\\Kestrel Company\\Kestrel "
         "server\\ cannot be opened in " +
             instance_.root() + "/registry.reg"},
        {"0xC0000001", "cannot connect to data source"}}},
      {"database unreachable",
       [&] { ASSERT_TRUE(Settings().SetString("kestrel dsn", "no_such_dsn").ok()); },
       {{"0xC0000001", "cannot connect to data source \"no_such_dsn\""}}},
      {"database without the schema",
       [&] {
         remove_database();
         kestrel::testing::WriteFile(db, EmptySqliteDatabase());
       },
       {{"0xC0000001", "the database " + db +
                           " of data source \"kestrel\" has no schema or is damaged: the table "
                           "system cannot be read"}}},
      {"database file missing",
       remove_database,
       {{"0xC0000001", "the database " + db +
                           " of data source \"kestrel\" cannot be opened: No such file or "
                           "directory (the service does not create its database)"}},
       true},
      {"database unreadable (a directory in its place)",
       [&] {
         remove_database();
         ASSERT_EQ(mkdir(db.c_str(), 0700), 0);
       },
       {{"0xC0000001", "the database " + db +
                           " of data source \"kestrel\" cannot be read: Is a "
                           "directory"}}},
      {"database of random bytes",
       [&] {
         remove_database();
         std::string bytes(8192, '\0');
         // The bytes are fixed but not a valid header; for example, byte 0 is 0 and byte 1 is 7919
         // % 251 = 138.
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
         kestrel::testing::WriteFile(db, bytes);
       },
       {{"0xC0000001", "the database " + db +
                           " of data source \"kestrel\" is damaged: it is not "
                           "a SQLite database"}}},
      {"empty database file",
       [&] {
         remove_database();
         kestrel::testing::WriteFile(db, "");
       },
       {{"0xC0000001", "is damaged: the file is empty"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Both logs are removed before each case, so Events and History show only what this start
    // wrote.
    std::remove((instance_.root() + "/log/events.log").c_str());
    std::remove((instance_.root() + "/log/kestrelsvc.status.log").c_str());
    c.damage();
    ServiceStatus s = StartAndWait();
    EXPECT_EQ(s.current_state, platform::kServiceStopped);
    EXPECT_EQ(s.win32_exit_code, platform::kErrorServiceSpecificError);
    EXPECT_EQ(s.service_specific_exit_code, 1u);
    // Each line: the time, the level, the source, the category, the id and
    // a text that says what failed.
    std::istringstream lines(Events());
    std::string line;
    for (const Event& e : c.events) {
      ASSERT_TRUE(std::getline(lines, line)) << "missing event " << e.id;
      // The fixed part of the line is expected at offset 20, after the time field, and is followed
      // by the event's text.
      ASSERT_GT(line.size(), 20u);
      const std::string head = std::string("error Kestrel 0 ") + e.id + " ";
      EXPECT_EQ(line.substr(20, head.size()), head) << line;
      EXPECT_NE(line.find(e.text), std::string::npos) << line << "\nwanted: " << e.text;
    }
    // A line after the expected events means the start wrote more than the case allows.
    EXPECT_FALSE(std::getline(lines, line)) << "more events: " << line;
    EXPECT_EQ(History(), (std::vector<std::string>{"2/16/5/0/0/100000", "1/272/5/1066/1/0"}));
    EXPECT_TRUE(Gone(s.process_id));
    // This check runs only for the missing-file case, where starting must not leave a new database
    // behind.
    if (c.database_absent_after) {
      EXPECT_FALSE(kestrel::testing::FileExists(db)) << "the service created its database";
    }
    // Put the registry and the database back for the next case, as files:
    // the ODBC configuration is not touched.
    remove_database();
    kestrel::testing::WriteFile(db, saved_db);
    kestrel::testing::WriteFile(reg_file, saved_reg);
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
  // The stop arrives during start-up, so the status may pass through start pending and then stop
  // pending; both waits are needed before it settles at stopped.
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
  EXPECT_TRUE(Gone(s.process_id));
  EXPECT_EQ(History(),
            (std::vector<std::string>{"2/16/5/0/0/100000", "3/16/5/0/0/100000", "1/16/7/0/0/0"}));
  // A count of 0 means no row is left for the service, given the start was cut short.
  EXPECT_EQ(ServerRows(), 0);
}

TEST_F(ServiceTest, StartedDirectlyItSaysHowToStartItAndTouchesNothing) {
  std::string err = instance_.root() + "/direct.err";
  // The binary runs outside the control manager, with only the environment it needs to find the
  // instance root and the ODBC configuration. Its stderr is written to a file.
  std::string cmd = "KESTREL_HOME=" + instance_.root() + " ODBCSYSINI=" + instance_.root() +
                    "/odbc " KESTRELSVC " 2>" + err;
  uint32_t before = platform::GetTickCount32();
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, so the exit code is read with WIFEXITED and WEXITSTATUS; it
  // must be exactly 2.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  std::string said = kestrel::testing::ReadFile(err);
  EXPECT_NE(said.find("not started as a service"), std::string::npos) << said;
  EXPECT_NE(said.find("kestrelsvc --foreground"), std::string::npos) << said;
  // Finishing in under 900 ms shows the process exited without the pause the service runs through
  // when started normally.
  EXPECT_LT(platform::GetTickCount32() - before, 900u) << "no start-up pause";
  EXPECT_EQ(ServerRows(), 0);
  EXPECT_EQ(Events(), "");
  EXPECT_FALSE(kestrel::testing::FileExists(instance_.root() + "/log/kestrelsvc.status.log"));
}

}  // namespace
}  // namespace kestrel::service
