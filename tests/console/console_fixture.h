// An instance root for the console's tests: a SQLite database, the settings
// key, and the service kestrelsvc registered with the service control
// stand-in. Whatever service the test started is stopped when it ends.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "console/core/console_settings.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "tests/db_fixture.h"

namespace kestrel::console {

class ConsoleInstance {
 public:
  // Provisions SQLite under the data source "kestrel"; registers program
  // (empty: none) as kestrelsvc.
  explicit ConsoleInstance(const std::string& program = "") : scm_(db_.root()) {
    std::string error;
    ok_ = db_.AddSqlite("kestrel", &error);
    EXPECT_TRUE(ok_) << error;
    if (!program.empty()) {
      EXPECT_TRUE(scm_.Create("kestrelsvc", program).ok());
    }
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
    scm_.Control("kestrelsvc", platform::kControlStop, &s);
    scm_.WaitWhilePending("kestrelsvc", platform::kServiceStopPending, &s);
    return s.current_state == platform::kServiceStopped;
  }

 private:
  kestrel::testing::DbInstance db_;
  platform::ServiceControlManager scm_;
  bool ok_ = false;
};

}  // namespace kestrel::console
