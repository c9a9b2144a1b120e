// The accounting cycle, the administrative commands and the stop's last
// accounting, on an engine started from the real database (SQLite, or the
// PostgreSQL test server in the postgres build of this file): programs send
// through the request path, cycles run, rows are read back.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "service/accounts/usage_booking.h"
#include "service/com/identities.h"
#include "service/com/mini_dcom.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

constexpr int64_t kMB = 1048576;

std::string DateLiteral(std::time_t t) {
  platform::LocalTime d = platform::ToLocal(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", d.year, d.month, d.day);
  return buf;
}

class AccountingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    bool no_server = false;
    bool added = instance_->AddSuiteDatabase("kestrel", "acct", &error, &no_server);
    if (no_server) {
      skip_ = true;
      return;
    }
    ASSERT_TRUE(added) << error;
    platform::RegKey key = SettingsKey();
    ASSERT_TRUE(key.SetString("CategoryHost", "127.0.0.1").ok());
    ASSERT_TRUE(key.SetDword("CategoryPort", 1).ok());
    ASSERT_TRUE(key.SetString("path", instance_->root() + "/").ok());
  }
  static void TearDownTestSuite() { delete instance_; }
  static platform::RegKey SettingsKey() {
    platform::Registry reg(platform::RegistryFilePath(instance_->root()));
    platform::RegKey key;
    EXPECT_TRUE(reg.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    return key;
  }

  void SetUp() override {
    if (skip_) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
    // The service's clock stands at this moment for the whole test.
    platform::SetLocalTimeForTesting(std::time(nullptr));
    ASSERT_TRUE(SettingsKey().SetString("BlockNewUser", "0").ok());
    db::DbConnection db;
    ASSERT_EQ(db.Connect("kestrel", instance_->login()), 1);
    for (const char* t : {"users", "groups", "traffic_use", "time_use", "billing", "HostAccess",
                          "_HostsMonitored", "_AccessRules", "_RuleResources", "_RuleObjects"}) {
      db.Main().Exec((std::string("DELETE FROM ") + t).c_str(), db::kFetchLast);
    }
    for (const char* sql : {
             // 1: no limit. 2: 1 MB a day. 3: 2 hours a day and 1000 MB a day, in
             // group 5 (1 MB a day). 4: 1 MB a month.
             "INSERT INTO users (user_id, group_id, username) VALUES (1, 80, '/usr/bin/free')",
             "INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod) VALUES "
             "(2, 80, '/usr/bin/daily', 1, 1, 1)",
             "INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod, timelim, "
             "timeperiod) VALUES (3, 5, '/usr/bin/both', 5, 1000, 1, 2, 1)",
             "INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod) VALUES "
             "(4, 80, '/usr/bin/monthly', 1, 1, 2)",
             "INSERT INTO groups (group_id, name, mode, traflim, trafperiod) VALUES (5, 'g', 1, 1, "
             "1)",
             "INSERT INTO groups (group_id, name, mode, traflim, trafperiod) VALUES (80, 'new', 0, "
             "0, 1)",
         }) {
      db.Main().Exec(sql, db::kFetchLast);
    }
#ifdef KESTREL_TEST_POSTGRES
    // The rows above chose their ids; new programs' ids come after them.
    db.Main().Exec("SELECT setval(pg_get_serial_sequence('users', 'user_id'), 100)",
                   db::kFetchLast);
#endif
    db.Disconnect();
    Start();
  }
  void Start() {
    engine_ = std::make_unique<CEngine>();
    platform::Registry reg(platform::RegistryFilePath(instance_->root()));
    ASSERT_EQ(engine_->InitEngine(reg), 1);
    engine_->StartFiltering();
  }
  void TearDown() override {
    PublishEngine(nullptr);
    if (engine_) engine_->db().Disconnect();
    platform::SetLocalTimeForTesting(std::nullopt);
  }

  // WebFilterData as the call interface makes its copies: bytes of payload
  // reported (direction 1 sent, 0 received).
  int32_t Transfer(int direction, const char* client, int64_t bytes, int client_port = 40000) {
    char payload[1500] = "GET / HTTP/1.1\r\nHost: www.example.test\r\n\r\n";
    return engine_->HandleWebFilterData(direction, client, client_port, "00-11", "10.0.0.1", 80,
                                        kWebFilterCheck, payload, static_cast<int32_t>(bytes));
  }
  _IPSTAT& User(const char* name) {
    int i = engine_->users().FindUserByName(name);
    EXPECT_LT(i, engine_->users().count()) << name;
    return engine_->users().at(i);
  }
  std::string Text(const std::string& sql) {
    auto q = engine_->db().Main();
    q.Exec(sql.c_str(), db::kFetchFirst);
    return q.col(1);
  }
  double Real(const std::string& sql) { return platform::AtoF(Text(sql).c_str()); }
  int Int(const std::string& sql) { return platform::AtoI(Text(sql).c_str()); }
  void Sql(const std::string& sql) { engine_->db().Main().Exec(sql.c_str(), db::kFetchLast); }
  double DayData(int user) {
    return Real("SELECT data FROM traffic_use WHERE period = 0 AND user_id = " +
                std::to_string(user));
  }
  double PeriodData(int user, int period) {
    return Real("SELECT data FROM traffic_use WHERE period = " + std::to_string(period) +
                " AND user_id = " + std::to_string(user) + " ORDER BY traf_id DESC");
  }
  // Moves every usage row back by `days` (or into the previous month), as
  // if the engine had bound them then, and makes the engine believe so.
  void AgeRows(int days) {
    std::string date = DateLiteral(std::time(nullptr) - days * 86400);
    for (const char* t : {"traffic_use", "time_use"}) {
      Sql(std::string("UPDATE ") + t + " SET \"current_time\" = " + date);
    }
    engine_->set_last_day_for_testing(platform::ToLocal(std::time(nullptr) - days * 86400).day);
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  static inline bool skip_ = false;
  std::unique_ptr<CEngine> engine_;
};

// The thresholds of one run, for a user with traffic and time limits.
TEST_F(AccountingTest, RunThresholds) {
  struct Case {
    int64_t received, sent;
    uint32_t seconds;
    bool day_traffic, period_traffic, day_time, period_time;
  } cases[] = {
      {101, 0, 0, true, true, false, false},  {100, 0, 0, false, true, false, false},
      {99, 0, 0, false, false, false, false}, {50, 150, 0, true, false, false, false},
      {0, 0, 1, false, false, false, true},   {0, 0, 2, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + "/" + std::to_string(c.sent) + "/" +
                 std::to_string(c.seconds));
    _IPSTAT& u = User("/usr/bin/both");
    double day_data = u.day_data, day_send = u.day_senddata, period = u.period_traffic;
    double day_time = u.day_time, period_time = u.period_time;
    u.recv_bytes = c.received;
    u.sent_bytes = c.sent;
    u.active = c.seconds > 0 ? 1 : 0;
    u.accounted_tick = 5000;
    u.activity_tick = 5000 + c.seconds * 1000;
    engine_->AccountingCycle();
    double mb = c.received * kMegabytesPerByte;
    EXPECT_DOUBLE_EQ(u.day_data, day_data + (c.day_traffic ? mb : 0));
    EXPECT_DOUBLE_EQ(u.day_senddata, day_send + (c.sent > 100 ? c.sent * kMegabytesPerByte : 0));
    EXPECT_DOUBLE_EQ(u.period_traffic, period + (c.period_traffic ? mb : 0));
    EXPECT_DOUBLE_EQ(u.day_time, day_time + (c.day_time ? c.seconds / 3600.0 : 0));
    EXPECT_DOUBLE_EQ(u.period_time, period_time + (c.period_time ? c.seconds / 3600.0 : 0));
    EXPECT_EQ(u.recv_bytes.load(), 0);
    EXPECT_EQ(u.sent_bytes.load(), c.sent > 100 || c.received > 100 ? 0 : c.sent);
    // Every UPDATE wrote the memory's total.
    EXPECT_NEAR(DayData(3), u.day_data, 1e-9);
    EXPECT_NEAR(Real("SELECT senddata FROM traffic_use WHERE period = 0 AND user_id = 3"),
                u.day_senddata, 1e-9);
    EXPECT_NEAR(PeriodData(3, 1), u.period_traffic, 1e-9);
    EXPECT_NEAR(Real("SELECT data FROM time_use WHERE period = 0 AND user_id = 3"), u.day_time,
                1e-9);
    EXPECT_NEAR(Real("SELECT data FROM time_use WHERE period = 1 AND user_id = 3"), u.period_time,
                1e-9);
  }
  // The group (1 MB a day) got the 100 and 101 byte runs.
  EXPECT_NEAR(Real("SELECT data FROM traffic_use WHERE group_id = 5"), 201 * kMegabytesPerByte,
              1e-12);
}

// A daily allowance used up through the request path: blocked by the cycle,
// extended by billing, reopened by the commands and by a new day.
TEST_F(AccountingTest, DailyAllowanceLifecycle) {
  const char* p = "/usr/bin/daily";
  EXPECT_EQ(Transfer(1, p, 300), 0);
  // Exactly 1 MB is not over the limit.
  EXPECT_EQ(Transfer(0, p, kMB), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(User(p).traffic_blocked, 0);
  EXPECT_EQ(Transfer(0, p, kMB / 2), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(User(p).traffic_blocked, 1);
  EXPECT_EQ(Int("SELECT blocked FROM traffic_use WHERE period = 1 AND user_id = 2"), 1);
  EXPECT_EQ(Int("SELECT blocked FROM users WHERE user_id = 2"), 1);
  EXPECT_EQ(Int("SELECT blockreason FROM users WHERE user_id = 2"), 2);
  EXPECT_EQ(Transfer(0, p, 200), 666);
  EXPECT_NEAR(PeriodData(2, 1), 1.5, 1e-9);
  int traf_id = User(p).period_traf_id;

  // The console raises nothing but sells two extra half megabytes, clears
  // the block, and has the service reload.
  PublishEngine(engine_.get());
  CMiniDcom* com = CMiniDcom::Acquire();
  ASSERT_NE(com, nullptr);
  com->set_reload_pause_ms_for_testing(0);
  Sql("INSERT INTO billing (bill_id, trafid, data, \"usage\", closed) VALUES (1, " +
      std::to_string(traf_id) + ", 0.5, 0, 0)");
  Sql("INSERT INTO billing (bill_id, trafid, data, \"usage\", closed) VALUES (2, " +
      std::to_string(traf_id) + ", 0.5, 0, 0)");
  Sql("UPDATE users SET blocked = 0 WHERE user_id = 2");
  EXPECT_EQ(com->AdminReloadLimitData(2, 0), com::S_OK);
  EXPECT_EQ(com->AdminUserUnBlock(2), com::S_OK);
  EXPECT_EQ(User(p).traffic_bill_count, 2);
  // 0.7 MB after the allowance: the first entry takes it all and closes,
  // the second stays open, the user is not blocked.
  EXPECT_EQ(Transfer(0, p, kMB * 7 / 10), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(Transfer(0, p, 200), 0);
  // (Plus the 200-byte probe of the run before.)
  EXPECT_NEAR(Real("SELECT \"usage\" FROM billing WHERE bill_id = 1"), 0.7, 1e-3);
  EXPECT_EQ(Int("SELECT closed FROM billing WHERE bill_id = 1"), 1);
  EXPECT_EQ(Int("SELECT closed FROM billing WHERE bill_id = 2"), 0);
  // The period row stays at what it had when it was closed: memory grows.
  EXPECT_NEAR(PeriodData(2, 1), 1.5, 1e-9);
  // The next 0.6 MB closes the second entry: blocked again.
  EXPECT_EQ(Transfer(0, p, kMB * 6 / 10), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(Int("SELECT closed FROM billing WHERE bill_id = 2"), 1);
  EXPECT_EQ(Transfer(0, p, 200), 666);

  int32_t traflim = -1, traf_period = -1, timelim = -1, time_period = -1;
  float traf_usage = -1, time_usage = -1;
  com->AdminGetTrafTimeData(2, &traflim, &traf_usage, &traf_period, &timelim, &time_usage,
                            &time_period);
  EXPECT_EQ(traflim, 1) << "1 + 0.5 truncates to 1, and again";
  // The period's 2.8 MB, and the 0.7 and 0.6 MB charged to billing.
  EXPECT_NEAR(traf_usage, 2.8 + 0.7 + 0.6, 0.01);
  EXPECT_EQ(traf_period, 1);

  // The console raises the limit to 10 MB: users row, the row's flag, the
  // reload, the block.
  Sql("UPDATE users SET traflim = 10, blocked = 0 WHERE user_id = 2");
  com->AdminTrafAdd(traf_id);
  com->AdminReloadLimitData(2, 0);
  com->AdminUserUnBlock(2);
  EXPECT_EQ(Int("SELECT blocked FROM traffic_use WHERE traf_id = " + std::to_string(traf_id)), 0);
  EXPECT_EQ(User(p).traflim, 10);
  EXPECT_EQ(Transfer(0, p, kMB), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(Transfer(0, p, 200), 0);
  EXPECT_EQ(User(p).traffic_blocked, 0);
  EXPECT_NEAR(PeriodData(2, 1), User(p).period_traffic, 1e-9);

  // Used up again at 11 MB, then a new day renews it.
  EXPECT_EQ(Transfer(0, p, 10 * kMB), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(Transfer(0, p, 200), 666);
  com->Release();
  AgeRows(1);
  engine_->AccountingCycle();
  EXPECT_EQ(Transfer(0, p, 200), 0) << "the new day's limit row unblocked the user";
  EXPECT_EQ(User(p).traffic_blocked, 0);
  EXPECT_EQ(User(p).traffic_bill_count, 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 2 AND period = 1"), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 2 AND period = 0"), 2);
  EXPECT_EQ(Int("SELECT blocked FROM users WHERE user_id = 2"), 0);
}

// A month roll renews a monthly allowance; a day roll within the month
// does not.
TEST_F(AccountingTest, MonthRoll) {
  const char* p = "/usr/bin/monthly";
  EXPECT_EQ(Transfer(1, p, 300), 0);
  EXPECT_EQ(Transfer(0, p, 2 * kMB), 0);
  engine_->AccountingCycle();
  EXPECT_EQ(Transfer(0, p, 200), 666);
  int first_row = User(p).period_traf_id;
  // A new day of the same month keeps the month's row (and the block).
  engine_->set_last_day_for_testing(0);
  engine_->AccountingCycle();
  EXPECT_EQ(User(p).period_traf_id, first_row);
  EXPECT_EQ(Transfer(0, p, 200), 666);
  // The row dated in the previous month: a new month's row, unblocked.
  AgeRows(32);
  engine_->AccountingCycle();
  EXPECT_NE(User(p).period_traf_id, first_row);
  EXPECT_EQ(Transfer(0, p, 200), 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use WHERE user_id = 4 AND period = 2"), 2);
}

// A program seen for the first time is registered by the next cycle, with
// "BlockNewUser" read at that moment.
TEST_F(AccountingTest, Registration) {
  struct Case {
    const char* program;
    const char* block_new_user;
    int blocked, blockreason;
  } cases[] = {{"/opt/tools/fetcher", "0", 0, 0}, {"/opt/tools/blocked-fetcher", "1", 1, 666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_TRUE(SettingsKey().SetString("BlockNewUser", c.block_new_user).ok());
    EXPECT_EQ(Transfer(1, c.program, 500), 0);
    EXPECT_EQ(User(c.program).user_id.load(), 0);
    engine_->AccountingCycle();
    int id = User(c.program).user_id;
    ASSERT_NE(id, 0);
    std::string where = " FROM users WHERE user_id = " + std::to_string(id);
    EXPECT_EQ(Int("SELECT group_id" + where), 80);
    EXPECT_EQ(Text("SELECT fullname" + where), std::string(strrchr(c.program, '/') + 1));
    EXPECT_EQ(Int("SELECT blocked" + where), c.blocked);
    EXPECT_EQ(Int("SELECT blockreason" + where), c.blockreason);
    EXPECT_EQ(User(c.program).blocked.load(), c.blocked);
    EXPECT_EQ(User(c.program).group_id.load(), 0);
    EXPECT_NE(User(c.program).day_traf_id, 0);
    EXPECT_EQ(Transfer(1, c.program, 500), c.blocked ? 666 : 0);
  }
}

// A stop before the next cycle loses nothing: the counters and every open
// session reach the database.
TEST_F(AccountingTest, StopLosesNothing) {
  EXPECT_EQ(Transfer(1, "/usr/bin/free", 400, 40001), 0);
  EXPECT_EQ(Transfer(0, "/usr/bin/free", 3 * kMB, 40001), 0);
  EXPECT_EQ(Transfer(1, "/usr/bin/both", 400, 40002), 0);
  EXPECT_EQ(Transfer(0, "/usr/bin/both", kMB, 40002), 0);
  ASSERT_EQ(Int("SELECT COUNT(*) FROM HostAccess"), 0);
  engine_->SetStopFlag();
  engine_->WaitForCalls();
  engine_->FinalAccounting();
  engine_->db().Disconnect();
  engine_.reset();
  db::DbConnection db;
  ASSERT_EQ(db.Connect("kestrel", instance_->login()), 1);
  auto real = [&](const char* sql) {
    auto q = db.Main();
    q.Exec(sql, db::kFetchFirst);
    return q.Real(1);
  };
  EXPECT_NEAR(real("SELECT data FROM traffic_use WHERE period = 0 AND user_id = 1"), 3.0, 1e-9);
  EXPECT_NEAR(real("SELECT senddata FROM traffic_use WHERE period = 0 AND user_id = 1"),
              400 * kMegabytesPerByte, 1e-12);
  EXPECT_NEAR(real("SELECT data FROM traffic_use WHERE period = 1 AND user_id = 3"), 1.0, 1e-9);
  EXPECT_NEAR(real("SELECT data FROM traffic_use WHERE period = 1 AND group_id = 5"), 1.0, 1e-9);
  EXPECT_EQ(real("SELECT COUNT(*) FROM HostAccess"), 2);
  db.Disconnect();
}

// The commands through the call interface.
TEST_F(AccountingTest, Commands) {
  PublishEngine(engine_.get());
  CMiniDcom* com = CMiniDcom::Acquire();
  ASSERT_NE(com, nullptr);
  com->set_reload_pause_ms_for_testing(0);
  // Mode 1 stays online when blocked; mode 5 goes offline.
  User("/usr/bin/daily").active = 1;
  User("/usr/bin/both").active = 1;
  com->AdminUserBlock(2);
  com->AdminUserBlock(3);
  EXPECT_EQ(User("/usr/bin/daily").blocked.load(), 1);
  EXPECT_EQ(User("/usr/bin/daily").active.load(), 1);
  EXPECT_EQ(User("/usr/bin/both").active.load(), 0);
  com->AdminUserUnBlock(2);
  EXPECT_EQ(User("/usr/bin/daily").blocked.load(), 0);
  com->AdminGroupBlock(5);
  EXPECT_EQ(User("/usr/bin/both").blocked.load(), 1);
  com->AdminGroupUnBlock(5);
  EXPECT_EQ(User("/usr/bin/both").blocked.load(), 0);
  // AdminTrafAdd clears a row's flag even when it is no user's current row.
  Sql("INSERT INTO traffic_use (traf_id, user_id, period, blocked) VALUES (900, 1, 1, 1)");
  com->AdminTrafAdd(900);
  EXPECT_EQ(Int("SELECT blocked FROM traffic_use WHERE traf_id = 900"), 0);
  // Totals, each addition truncated.
  struct Bills {
    double a, b;
    int32_t traflim;
  } bills[] = {{0.5, 0.7, 100}, {1.5, 1.5, 102}};
  Sql("UPDATE users SET traflim = 100 WHERE user_id = 2");
  for (const Bills& c : bills) {
    int traf_id = User("/usr/bin/daily").period_traf_id;
    Sql("DELETE FROM billing");
    Sql("INSERT INTO billing (bill_id, trafid, data, \"usage\", closed) VALUES (1, " +
        std::to_string(traf_id) + ", " + std::to_string(c.a) + ", 0.25, 0)");
    Sql("INSERT INTO billing (bill_id, trafid, data, \"usage\", closed) VALUES (2, " +
        std::to_string(traf_id) + ", " + std::to_string(c.b) + ", 0, 1)");
    com->AdminReloadLimitData(2, 0);
    int32_t traflim, traf_period, timelim, time_period;
    float traf_usage, time_usage;
    com->AdminGetTrafTimeData(2, &traflim, &traf_usage, &traf_period, &timelim, &time_usage,
                              &time_period);
    EXPECT_EQ(traflim, c.traflim);
    EXPECT_FLOAT_EQ(traf_usage, 0.25f);
    EXPECT_EQ(traf_period, 1);
    EXPECT_EQ(timelim, 0);
  }
  // Mode 5 to 1: the time limit is cleared and time stops being charged.
  Sql("UPDATE users SET mode = 1 WHERE user_id = 3");
  com->AdminReloadLimitData(3, 0);
  EXPECT_EQ(User("/usr/bin/both").timelim, 0);
  EXPECT_EQ(User("/usr/bin/both").timeperiod, 0);
  // A group of mode 0 updates its limits and reads no rows.
  Sql("UPDATE groups SET mode = 0, traflim = 7 WHERE group_id = 5");
  int rows = Int("SELECT COUNT(*) FROM traffic_use");
  com->AdminReloadLimitData(5, 1);
  int slot = engine_->groups().Find(5);
  EXPECT_EQ(engine_->groups().slot(slot).traflim, 7);
  EXPECT_EQ(engine_->groups().slot(slot).mode, 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM traffic_use"), rows);
  // A registered program joins group 5's accounting when moved there.
  Sql("UPDATE groups SET mode = 1 WHERE group_id = 5");
  com->AdminReloadLimitData(5, 1);
  double before = engine_->groups().slot(slot).period_traffic;
  com->AdminGroupChanged(1, 5);
  EXPECT_EQ(Transfer(0, "/usr/bin/free", 1000), 0);
  engine_->AccountingCycle();
  EXPECT_DOUBLE_EQ(engine_->groups().slot(slot).period_traffic, before + 1000 * kMegabytesPerByte);
  // Nothing happens for unknown ids; all answer S_OK.
  EXPECT_EQ(com->AdminUserTimeAdd(1), com::S_OK);
  EXPECT_EQ(com->AdminGroupTimeAdd(1), com::S_OK);
  EXPECT_EQ(com->AdminReloadLimitData(12345, 0), com::S_OK);
  com->Release();
}

// The cycle, the activity monitor's pass, the request path and the commands
// at once (ThreadSanitizer's build makes this the race check); no byte is
// lost between the request path's additions and the cycle's takes.
TEST_F(AccountingTest, ConcurrentCycleMonitorRequestsAndCommands) {
  PublishEngine(engine_.get());
  CMiniDcom* com = CMiniDcom::Acquire();
  ASSERT_NE(com, nullptr);
  com->set_reload_pause_ms_for_testing(0);
  std::atomic<bool> done{false};
  constexpr int kTransfers = 3000;
  std::thread requests([&] {
    for (int i = 0; i < kTransfers; ++i) {
      Transfer(1, "/usr/bin/free", 150, 41000 + i % 50);
      Transfer(0, "/usr/bin/free", 1000, 41000 + i % 50);
      Transfer(0, i % 2 ? "/usr/bin/both" : "/usr/bin/daily", 100);
      if (i % 500 == 0) Transfer(1, ("/opt/new/p" + std::to_string(i)).c_str(), 200);
    }
    done = true;
  });
  std::thread monitor([&] {
    while (!done) engine_->EndIdleActivity(platform::GetTickCount32());
  });
  std::thread commands([&] {
    int32_t a, b, c, d;
    float e, f;
    while (!done) {
      com->AdminGetTrafTimeData(3, &a, &e, &b, &c, &f, &d);
      com->AdminReloadLimitData(3, 0);
      com->AdminGroupChanged(1, 5);
      com->AdminTrafAdd(User("/usr/bin/daily").period_traf_id);
      com->AdminUserUnBlock(2);
    }
  });
  while (!done) engine_->AccountingCycle();
  requests.join();
  monitor.join();
  commands.join();
  engine_->AccountingCycle();
  com->Release();
  EXPECT_NEAR(DayData(1), kTransfers * 1000 * kMegabytesPerByte, 1e-9);
  EXPECT_NEAR(Real("SELECT senddata FROM traffic_use WHERE period = 0 AND user_id = 1"),
              kTransfers * 150 * kMegabytesPerByte, 1e-9);
}

}  // namespace
}  // namespace kestrel::service
