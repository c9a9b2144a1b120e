// kestrel-init --group NAME with a real group and real users: a member may
// read the registry file, use the SQLite database, call the service and send
// it controls; another user may do none of it. Needs root (groupadd,
// useradd, runuser); skipped otherwise.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

int Sh(const std::string& cmd) {
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A group with one member and one user outside it, removed afterwards.
class SiteGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root to make a group and users";
    std::string id = std::to_string(getpid());
    group_ = "kgrp" + id;
    member_ = "kmem" + id;
    other_ = "koth" + id;
    ASSERT_EQ(Sh("groupadd " + group_), 0);
    made_ = true;
    ASSERT_EQ(Sh("useradd -M -N -s /usr/sbin/nologin -G " + group_ + " " + member_), 0);
    ASSERT_EQ(Sh("useradd -M -N -s /usr/sbin/nologin " + other_), 0);
    char tmpl[] = "/tmp/kestrel-group-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    env_ = "KESTREL_HOME=" + root_ + " ODBCSYSINI=" + root_ + "/odbc ";
  }
  void TearDown() override {
    if (!root_.empty()) {
      Sh(env_ + KESTREL_SC " stop kestrelsvc >/dev/null 2>&1");
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
    if (made_) {
      Sh("userdel " + member_ + " 2>/dev/null");
      Sh("userdel " + other_ + " 2>/dev/null");
      Sh("groupdel " + group_ + " 2>/dev/null");
    }
  }
  // Runs cmd as user with the instance's environment; its exit code.
  int As(const std::string& user, const std::string& cmd) {
    return Sh("runuser -u " + user + " -- env " + env_ + cmd + " >/dev/null 2>&1");
  }
  std::string group_, member_, other_, root_, env_;
  bool made_ = false;
};

TEST_F(SiteGroupTest, MembersCallAndReadOthersCannot) {
  ASSERT_EQ(Sh(env_ + KESTREL_INIT " --group " + group_ + " >/dev/null"), 0);
  EXPECT_NE(kestrel::testing::ReadFile(root_ + "/registry.reg").find("\"SocketGroup\"=\"" + group_),
            std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(root_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  ASSERT_EQ(stat((root_ + "/kestrel.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat((root_ + "/registry.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_EQ(Sh(env_ + KESTREL_SC " create kestrelsvc " KESTRELSVC " >/dev/null"), 0);
  ASSERT_EQ(Sh(env_ + KESTREL_SC " start kestrelsvc >/dev/null"), 0);

  std::string db = root_ + "/kestrel.db";
  std::string sql = "python3 -c \"import sqlite3,sys; db=sqlite3.connect('" + db +
                    "'); db.execute('SELECT COUNT(*) FROM system').fetchone(); "
                    "db.execute('UPDATE system SET SqlName = SqlName'); db.commit()\"";
  struct Case {
    const char* what;
    std::string cmd;
  };
  const std::vector<Case> cases = {
      {"read the registry file", "cat " + root_ + "/registry.reg"},
      {"read and write the database", sql},
      {"call the service", std::string(KESTREL_CALL) + " Double 5"},
      {"query the service", std::string(KESTREL_SC) + " query kestrelsvc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(As(member_, c.cmd), 0) << "a member cannot " << c.what;
    EXPECT_NE(As(other_, c.cmd), 0) << "another user can " << c.what;
  }
  // Controls: the other user is refused, the member stops the service.
  EXPECT_NE(As(other_, std::string(KESTREL_SC) + " stop kestrelsvc"), 0);
  EXPECT_EQ(As(member_, std::string(KESTREL_SC) + " stop kestrelsvc"), 0);
}

TEST_F(SiteGroupTest, AMissingGroupSaysHowToMakeIt) {
  std::string err = root_ + "/err";
  EXPECT_EQ(Sh(env_ + KESTREL_INIT " --group nosuchgroup" + group_ + " >/dev/null 2>" + err), 1);
  std::string said = kestrel::testing::ReadFile(err);
  EXPECT_NE(said.find("groupadd"), std::string::npos) << said;
}

}  // namespace
