// The tools that only use an instance, run as real processes: a mistyped
// KESTREL_HOME is named as such and nothing is made under it; a registry
// file the caller may not read is reported as a permission problem, not as
// a service that is not installed.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/scm_client.h"
#include "tests/test_util.h"
#include "tests/tools/tool_process.h"

namespace kestrel::testing {
namespace {

int Entries(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    (void)e;
    ++n;
  }
  return n;
}

const std::vector<std::vector<std::string>>& ReadingCommands() {
  static const std::vector<std::vector<std::string>> commands = {
      {KESTREL_SC, "query", "kestrelsvc"}, {KESTREL_SC, "start", "kestrelsvc"},
      {KESTREL_SC, "stop", "kestrelsvc"},  {KESTREL_CALL, "Double", "5"},
      {KESTREL_LOAD, "--seconds", "1"},
  };
  return commands;
}

TEST(InstanceToolsTest, MistypedHomeIsNamedAndNeverCreated) {
  TempDir dir;
  const std::string missing = dir / "no-such-instance";
  const std::string empty = dir / "not-an-instance";
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  for (const auto& argv : ReadingCommands()) {
    for (const std::string& home : {missing, empty}) {
      SCOPED_TRACE(argv[0] + " " + argv[1] + " with KESTREL_HOME=" + home);
      ToolRun r = RunTool(argv, {.home = home});
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_NE(r.out.find("no instance at " + home + ": run kestrel-init"), std::string::npos)
          << r.out;
      EXPECT_FALSE(FileExists(missing));
      EXPECT_EQ(Entries(empty), 0) << "nothing is made in a directory that is no instance";
    }
  }
  // A relative KESTREL_HOME is named by its absolute path.
  ToolRun r = RunTool({KESTREL_SC, "query", "kestrelsvc"}, {.home = "rel/x", .cwd = dir.path()});
  EXPECT_NE(r.out.find("no instance at " + dir.path() + "/rel/x: run kestrel-init"),
            std::string::npos)
      << r.out;
}

TEST(InstanceToolsTest, UnreadableRegistryIsAccessDenied) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  platform::ServiceControlManager scm(dir.path());
  ASSERT_TRUE(scm.Create("kestrelsvc", "/bin/true").ok());
  const std::string file = dir / "registry.reg";
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0777, 0640u);  // the owner's and the group's only
  ToolRun r = RunTool({KESTREL_SC, "query", "kestrelsvc"}, {.home = dir.path(), .as_nobody = true});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("(error 5)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("access denied: cannot read " + file), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not installed"), std::string::npos) << r.out;

  // A damaged file is reported as damaged.
  WriteFile(file, "this is no registry\n");
  r = RunTool({KESTREL_SC, "query", "kestrelsvc"}, {.home = dir.path()});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("the registry is damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(error 1009)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestrel::testing
