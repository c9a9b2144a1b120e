// The instance root of the console's tests: a SQLite database, the settings
// key, and the service kestrelsvc registered with the service control
// stand-in. The service a test started is stopped by the next test's reset
// and at the end of the process.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "console/core/console_settings.h"
#include "database/console_db.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "provision/registry_defaults.h"
#include "tests/db_fixture.h"

namespace kestrel::console {

class ConsoleInstance {
 public:
  // The process's one instance, provisioned at first use, made as new: the
  // service stopped and registered as program (empty: not registered), the
  // settings and the tables the tests touch as provisioned. One root per
  // process, because the driver manager keeps what it read of the first
  // data source configuration for a while and a second root in the same
  // process can read as having no data sources.
  static ConsoleInstance& Fresh(const std::string& program = "") {
    static ConsoleInstance instance;
    instance.Reset(program);
    return instance;
  }
  ~ConsoleInstance() { StopService(); }

  const std::string& root() const { return db_.root(); }
  bool ok() const { return ok_; }
  platform::ServiceControlManager& scm() { return scm_; }
  platform::Registry registry() const {
    return platform::Registry(platform::RegistryFilePath(root()));
  }
  void SetString(const char* key, const char* name, const std::string& value) {
    platform::RegKey k;
    ASSERT_TRUE(registry().CreateKey(key, &k).ok());
    ASSERT_TRUE(k.SetString(name, value).ok());
  }
  void SetDword(const char* key, const char* name, uint32_t value) {
    platform::RegKey k;
    ASSERT_TRUE(registry().CreateKey(key, &k).ok());
    ASSERT_TRUE(k.SetDword(name, value).ok());
  }
  uint32_t State() {
    platform::ServiceStatus s;
    if (!scm_.Query("kestrelsvc", &s).ok()) return 0;
    return s.current_state;
  }
  bool StartService() {
    platform::ServiceStatus s;
    if (!scm_.Start("kestrelsvc").ok()) return false;
    scm_.WaitWhilePending("kestrelsvc", platform::kServiceStartPending, &s);
    return s.current_state == platform::kServiceRunning;
  }
  bool StopService() {
    platform::ServiceStatus s;
    if (!scm_.Query("kestrelsvc", &s).ok()) return true;
    if (s.current_state == platform::kServiceStopped) return true;
    // A service stuck in stopping ends at the next control (the tests' own
    // stuck service does); a second stop would be refused.
    uint32_t control = s.current_state == platform::kServiceStopPending
                           ? platform::kControlInterrogate
                           : platform::kControlStop;
    scm_.Control("kestrelsvc", control, &s);
    scm_.WaitWhilePending("kestrelsvc", platform::kServiceStopPending, &s);
    return s.current_state == platform::kServiceStopped;
  }

 private:
  ConsoleInstance() : scm_(db_.root()) {}

  void Reset(const std::string& program) {
    StopService();
    scm_.Delete("kestrelsvc");
    std::string error;
    // Provisioning again restores a removed registry file or value and keeps
    // the data.
    ok_ = db_.AddSqlite("kestrel", &error);
    ASSERT_TRUE(ok_) << error;
    SetString(kSettingsKey, "kestrel dsn", "kestrel");
    SetString(kSettingsKey, "lang", "");
    SetDword(provision::CallClassKeyPath().c_str(), "TcpEnabled", 0);
    db::ConsoleDb db;
    ASSERT_EQ(db.ConnectLocal("kestrel"), 1);
    for (const char* sql :
         {"DELETE FROM users", "DELETE FROM servers", "DROP TABLE IF EXISTS signin",
          "UPDATE system SET SqlName = '', SqlPass = '', SqlSrvDsn = '', UseSqlServer = 0"}) {
      db.ExecuteSql(sql, db::kFetchFirst);
    }
    if (!program.empty()) {
      ASSERT_TRUE(scm_.Create("kestrelsvc", program).ok());
    }
  }

  kestrel::testing::DbInstance db_;
  platform::ServiceControlManager scm_;
  bool ok_ = false;
};

}  // namespace kestrel::console
