// kestrel-init run as a real process: a damaged or empty registry file is
// refused and left as it was unless --force-registry; a second run keeps the
// shared key and the services' registrations and says so; a relative
// KESTREL_HOME is stored as an absolute path.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/scm_client.h"
#include "provision/registry_defaults.h"
#include "service/config/settings.h"
#include "tests/test_util.h"
#include "tests/tools/tool_process.h"

namespace kestrel::testing {
namespace {

// Opens the instance's registry file read-only and returns the "SharedKey" value under the call
// class key; the value stays empty when that key cannot be opened, so a missing key shows up as a
// size mismatch instead of stopping the test.
std::string SharedKey(const std::string& root) {
  platform::Registry reg(root + "/registry.reg");
  platform::RegKey key;
  std::string value;
  if (reg.OpenKey(provision::CallClassKeyPath(), platform::RegAccess::kRead, &key).ok()) {
    key.QueryString("SharedKey", &value);
  }
  return value;
}

TEST(KestrelInitTest, DamagedRegistryIsRefusedWithoutForce) {
  // Two registries kestrel-init must refuse: a file with no text at all, and one cut off in the
  // middle of its first key's name.
  const struct {
    const char* title;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"damaged", "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Soft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string file = dir / "registry.reg";
    // Writing the file first makes kestrel-init find an existing registry instead of making a
    // fresh one.
    WriteFile(file, c.text);
    ToolRun r = RunTool({KESTREL_INIT}, {.home = dir.path()});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("Nothing was changed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--force-registry"), std::string::npos) << r.out;
    // The bytes are unchanged and no SQLite database exists, so the refusal came before anything
    // was written.
    EXPECT_EQ(ReadFile(file), c.text);
    EXPECT_FALSE(FileExists(dir / "kestrel.db"));

    // The same directory with --force-registry: the bad file is put aside under a ".damaged-" name
    // and a new registry is written.
    r = RunTool({KESTREL_INIT, "--force-registry"}, {.home = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("put aside as " + file + ".damaged-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("shared key: made a new one; copy it to every other computer"),
              std::string::npos)
        << r.out;
    // A new shared key is stored as a 64-character string.
    EXPECT_EQ(SharedKey(dir.path()).size(), 64u);
  }
}

TEST(KestrelInitTest, SecondRunKeepsKeyAndRegistration) {
  TempDir dir;
  ToolRun r = RunTool({KESTREL_INIT}, {.home = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("shared key: made a new one"), std::string::npos) << r.out;
  const std::string key = SharedKey(dir.path());
  platform::ServiceControlManager scm(dir.path());
  // Registers kestrelsvc between the two runs with a harmless program, so the second run is
  // checked for keeping a registration it did not make itself.
  ASSERT_TRUE(scm.Create("kestrelsvc", "/bin/true").ok());
  r = RunTool({KESTREL_INIT}, {.home = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("shared key: kept"), std::string::npos) << r.out;
  EXPECT_EQ(SharedKey(dir.path()), key);
  platform::ServiceStatus s;
  // Query succeeds only while the registration still exists.
  EXPECT_TRUE(scm.Query("kestrelsvc", &s).ok()) << "the registration is kept";
}

TEST(KestrelInitTest, RelativeHomeIsStoredAbsolute) {
  TempDir dir;
  // The home "inst" is relative and resolves against dir, so the absolute root to expect is
  // dir/inst.
  ToolRun r = RunTool({KESTREL_INIT}, {.home = "inst", .cwd = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string root = dir / "inst";
  EXPECT_NE(r.out.find("instance ready: " + root + "\n"), std::string::npos) << r.out;
  // The trailing newline anchors the end, so the check fails if anything follows the absolute path
  // on that line.
  EXPECT_NE(ReadFile(root + "/odbc/odbc.ini").find("Database=" + root + "/kestrel.db\n"),
            std::string::npos)
      << ReadFile(root + "/odbc/odbc.ini");
  platform::Registry reg(root + "/registry.reg");
  platform::RegKey key;
  ASSERT_TRUE(reg.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kRead, &key).ok());
  std::string path;
  EXPECT_TRUE(key.QueryString("path", &path).ok());
  // The log path is stored as the absolute root with "/log/" and its trailing slash.
  EXPECT_EQ(path, root + "/log/");
}

// "ComputerName" is written when given and replaced when given again; a run
// without it keeps it. A SQLite installation gets no database login.
TEST(KestrelInitTest, ComputerNameIsSetWhenGiven) {
  TempDir dir;
  // Reopens the registry on every call, so each check reads what the latest run wrote; it returns
  // an empty string when the settings key is absent.
  auto value = [&](const char* name) {
    platform::Registry reg(dir / "registry.reg");
    platform::RegKey key;
    std::string v;
    if (reg.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kRead, &key).ok()) {
      key.QueryString(name, &v);
    }
    return v;
  };
  const struct {
    std::vector<std::string> argv;
    const char* name;
  } runs[] = {
      {{KESTREL_INIT}, ""},
      {{KESTREL_INIT, "--computer-name", "pc-17"}, "pc-17"},
      {{KESTREL_INIT}, "pc-17"},
      {{KESTREL_INIT, "--computer-name=10.0.0.5"}, "10.0.0.5"},
  };
  for (const auto& run : runs) {
    ToolRun r = RunTool(run.argv, {.home = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(value("ComputerName"), run.name);
  }
  // After every run on SQLite, neither database login value was written.
  EXPECT_EQ(value("DatabaseLogin"), "");
  EXPECT_EQ(value("DatabasePassword"), "");
}

}  // namespace
}  // namespace kestrel::testing
