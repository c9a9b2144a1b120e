// Provisioning of an instance root on the real registry file, unixODBC and
// the SQLite driver: the settings of a new installation as the settings
// table gives them, a second run that keeps what is there, a damaged
// registry file refused, and the database's file mode.
#include "provision/provision.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "database/console_db.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "provision/registry_defaults.h"
#include "service/config/settings.h"
#include "tests/test_util.h"

namespace kestrel::provision {
namespace {

using platform::RegAccess;
using platform::Registry;
using platform::RegKey;

class ProvisionTest : public ::testing::Test {
 protected:
  ProvisionTest() { setenv("KESTREL_HOME", dir_.path().c_str(), 1); }
  bool Run(Options o, std::string* report, std::string* error) {
    o.root = dir_.path();
    return Provision(o, report, error);
  }
  bool Run(std::string* report = nullptr) {
    std::string r, error;
    bool ok = Run(Options{}, &r, &error);
    EXPECT_TRUE(ok) << error;
    if (report != nullptr) *report = r;
    return ok;
  }
  Registry reg() const { return Registry(platform::RegistryFilePath(dir_.path())); }
  std::string SharedKey() const {
    RegKey key;
    std::string value;
    if (reg().OpenKey(CallClassKeyPath(), RegAccess::kRead, &key).ok()) {
      key.QueryString("SharedKey", &value);
    }
    return value;
  }
  kestrel::testing::TempDir dir_;
};

TEST_F(ProvisionTest, NewInstallationLoadsAsTheTableSays) {
  ASSERT_TRUE(Run());
  RegKey key;
  ASSERT_TRUE(reg().OpenKey(service::kSettingsKeyPath, RegAccess::kRead, &key).ok());
  // Every value the table gives a new installation is there, with its type.
  for (const service::SettingRow& row : service::kSettingRows) {
    SCOPED_TRACE(row.name);
    platform::RegType type = platform::RegType::kNone;
    bool present = key.QueryType(row.name, &type).ok();
    EXPECT_EQ(present, row.install != service::InstallValue::kNothing);
    if (present) {
      EXPECT_EQ(type, row.type == service::SettingType::kDword ? platform::RegType::kDword
                                                               : platform::RegType::kSz);
    }
  }
  service::Settings s;
  service::LoadSettings(reg(), key, &s);
  EXPECT_STREQ(s.dsn, "kestrel");
  EXPECT_EQ(s.accounting_period_ms, 60000u);
  EXPECT_EQ(s.activity_timeout_ms, 60000u);
  EXPECT_EQ(s.block_no_connection, 0);
  EXPECT_EQ(s.page_filter_mode, 0);
  EXPECT_EQ(s.category_port, 443u);
  EXPECT_FALSE(service::ReadBlockNewUser(reg()));
  char path[service::kSettingTextSize];
  service::ReadSettingText(reg(), service::SettingRowNamed("path"), path);
  EXPECT_EQ(std::string(path), platform::LogDir(dir_.path()) + "/");

  // The call interface's class: activation's service, TCP off, a shared key.
  RegKey cls;
  ASSERT_TRUE(reg().OpenKey(CallClassKeyPath(), RegAccess::kRead, &cls).ok());
  std::string service;
  EXPECT_TRUE(cls.QueryString("LocalService", &service).ok());
  EXPECT_EQ(service, "kestrelsvc");
  uint32_t tcp = 1;
  EXPECT_TRUE(cls.QueryDword("TcpEnabled", &tcp).ok());
  EXPECT_EQ(tcp, 0u);
  EXPECT_EQ(SharedKey().size(), 64u);
}

TEST_F(ProvisionTest, SecondRunKeepsValuesAndTheSharedKey) {
  std::string report;
  ASSERT_TRUE(Run(&report));
  EXPECT_NE(report.find("shared key: made a new one"), std::string::npos) << report;
  std::string key_before = SharedKey();
  RegKey key;
  ASSERT_TRUE(reg().OpenKey(service::kSettingsKeyPath, RegAccess::kWrite, &key).ok());
  ASSERT_TRUE(key.SetString("timer", "30").ok());
  ASSERT_TRUE(Run(&report));
  EXPECT_NE(report.find("shared key: kept"), std::string::npos) << report;
  EXPECT_EQ(SharedKey(), key_before);
  std::string timer;
  EXPECT_TRUE(key.QueryString("timer", &timer).ok());
  EXPECT_EQ(timer, "30");
}

// A registry file that exists but reads as nothing is refused, unchanged;
// with force_registry it is put aside and a new one is made, saying that
// the shared key is new.
TEST_F(ProvisionTest, DamagedRegistryFileIsRefused) {
  const std::string file = platform::RegistryFilePath(dir_.path());
  const struct {
    const char* title;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"blank lines", "\n\n"},
      {"cut in the header", "Windows Registry Ed"},
      {"random bytes", std::string("\x8f\x01garbage\xff\n[x", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    kestrel::testing::WriteFile(file, c.text);
    std::string report, error;
    EXPECT_FALSE(Run(Options{}, &report, &error));
    EXPECT_NE(error.find("Nothing was changed"), std::string::npos) << error;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(kestrel::testing::ReadFile(file), c.text);
  }
  Options force;
  force.force_registry = true;
  std::string report, error;
  ASSERT_TRUE(Run(force, &report, &error)) << error;
  EXPECT_NE(report.find("put aside as " + file + ".damaged-"), std::string::npos) << report;
  EXPECT_NE(report.find("shared key: made a new one"), std::string::npos) << report;
  EXPECT_EQ(SharedKey().size(), 64u);
}

// The database holds the sign-in and database passwords: owner and group
// only, also the files the driver makes beside it while it writes.
TEST_F(ProvisionTest, DatabaseFilesAreNotWorldReadable) {
  mode_t old_mask = umask(022);
  ASSERT_TRUE(Run());
  const std::string db = dir_.path() + "/kestrel.db";
  struct stat st;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    db::ConsoleDb c;
    ASSERT_EQ(c.ConnectLocal("kestrel"), 1);
    c.ExecuteSql("INSERT INTO users (username) VALUES ('a.exe')", db::kFetchFirst);
    for (const char* suffix : {"-wal", "-shm"}) {
      SCOPED_TRACE(suffix);
      ASSERT_EQ(stat((db + suffix).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
  }
  // A database made world readable before is tightened by the next run.
  ASSERT_EQ(chmod(db.c_str(), 0644), 0);
  std::string report;
  ASSERT_TRUE(Run(&report));
  EXPECT_NE(report.find("no longer readable by others"), std::string::npos) << report;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  umask(old_mask);
}

}  // namespace
}  // namespace kestrel::provision
