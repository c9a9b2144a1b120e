// The service control stand-in with real processes: a small service program
// of the tests' own is registered, started, controlled, signalled and killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

using kestrel::testing::ReadFile;
using kestrel::testing::TempDir;

// SetUp registers this name and every test controls it; the test service registers its handler
// under the same name.
constexpr char kName[] = "scmtest";

class ScmTest : public ::testing::Test {
 protected:
  // The service program's path is fixed at build time; each test starts with it registered and
  // stopped under a fresh instance root.
  void SetUp() override { ASSERT_TRUE(scm_.Create(kName, KESTREL_TEST_SERVICE).ok()); }
  void TearDown() override {
    ServiceStatus s;
    if (scm_.Query(kName, &s).ok() && s.process_id > 0) kill(s.process_id, SIGKILL);
  }
  void SetMode(const std::string& mode) {
    RegKey key;
    // The service reads Mode once as it starts, so this must come before Start.
    ASSERT_TRUE(Registry(RegistryFilePath(root_.path())).CreateKey("Software\\ScmTest", &key).ok());
    ASSERT_TRUE(key.SetString("Mode", mode).ok());
  }
  // Polls until the state is reached or timeout_ms passes.
  ServiceStatus WaitFor(uint32_t state, uint32_t timeout_ms = 10000) {
    ServiceStatus s;
    uint32_t start = GetTickCount32();
    // Unsigned 32-bit subtraction keeps the elapsed time right across a tick wraparound. On
    // timeout the last status is returned, so callers check the state themselves.
    while (GetTickCount32() - start < timeout_ms) {
      EXPECT_TRUE(scm_.Query(kName, &s).ok());
      if (s.current_state == state) break;
      SleepMs(20);
    }
    return s;
  }
  std::string Controls() { return ReadFile(root_ / "controls.log"); }
  static bool Gone(pid_t pid) {
    // Up to 200 probes 20 ms apart, about four seconds in all; signal 0 only tests whether the pid
    // can still be signalled.
    for (int i = 0; i < 200; ++i) {
      if (kill(pid, 0) != 0) return true;
      SleepMs(20);
    }
    return false;
  }

  TempDir root_;
  // This is declared after root_, and members initialize in declaration order, so the root path
  // exists when it is built.
  ServiceControlManager scm_{root_.path()};
};

TEST_F(ScmTest, StartRunStopWithStatusesInOrder) {
  ServiceStatus s;
  ASSERT_TRUE(scm_.Query(kName, &s).ok());
  EXPECT_EQ(s.current_state, kServiceStopped);

  ASSERT_TRUE(scm_.Start(kName).ok());
  ASSERT_TRUE(scm_.Query(kName, &s).ok());
  EXPECT_EQ(s.current_state, kServiceStartPending);
  EXPECT_GT(s.process_id, 0);
  EXPECT_EQ(scm_.Start(kName).error, kErrorServiceAlreadyRunning);

  // The test service reports two START_PENDING check points 200 ms apart before RUNNING; this
  // waits until the state leaves START_PENDING.
  ASSERT_TRUE(scm_.WaitWhilePending(kName, kServiceStartPending, &s).ok());
  EXPECT_EQ(s.current_state, kServiceRunning);
  EXPECT_EQ(s.controls_accepted, kAcceptStop | kAcceptShutdown);
  pid_t pid = s.process_id;

  // The test handler reports STOP_PENDING twice and then STOPPED before it returns, so the status
  // Control hands back is already STOPPED.
  ScmResult r = scm_.Control(kName, kControlStop, &s);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(s.current_state, kServiceStopped) << "the handler ran the whole stop";
  ASSERT_TRUE(scm_.WaitWhilePending(kName, kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
  EXPECT_TRUE(Gone(pid)) << "the dispatcher returned and the process ended";
  EXPECT_EQ(Controls(), "1\n");
  EXPECT_EQ(scm_.Control(kName, kControlStop, &s).error, kErrorServiceNotActive);

  // It can be started again.
  ASSERT_TRUE(scm_.Start(kName).ok());
  EXPECT_EQ(WaitFor(kServiceRunning).current_state, kServiceRunning);
}

TEST_F(ScmTest, OtherControlsReachTheHandlerAndChangeNothing) {
  ASSERT_TRUE(scm_.Start(kName).ok());
  ASSERT_EQ(WaitFor(kServiceRunning).current_state, kServiceRunning);
  ServiceStatus s;
  // Besides interrogate and pause, 6 and 200 have no named constant. The handler ignores all but
  // stop and shutdown, so the state stays RUNNING while each code is logged in order.
  for (uint32_t code : {kControlInterrogate, kControlPause, 6u, 200u}) {
    ScmResult r = scm_.Control(kName, code, &s);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(s.current_state, kServiceRunning);
  }
  EXPECT_EQ(Controls(), "4\n2\n6\n200\n");
}

TEST_F(ScmTest, SigtermArrivesAsShutdown) {
  ASSERT_TRUE(scm_.Start(kName).ok());
  ServiceStatus s = WaitFor(kServiceRunning);
  ASSERT_EQ(s.current_state, kServiceRunning);
  ASSERT_EQ(kill(s.process_id, SIGTERM), 0);
  s = WaitFor(kServiceStopped);
  EXPECT_EQ(s.current_state, kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
  EXPECT_EQ(Controls(), "5\n");
}

TEST_F(ScmTest, FailedStartKeepsItsExitCodes) {
  SetMode("fail");
  ASSERT_TRUE(scm_.Start(kName).ok());
  ServiceStatus s;
  ASSERT_TRUE(scm_.WaitWhilePending(kName, kServiceStartPending, &s).ok());
  EXPECT_EQ(s.current_state, kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, kErrorServiceSpecificError);
  EXPECT_EQ(s.service_specific_exit_code, 1u);
}

TEST_F(ScmTest, ADeadProcessReadsAsStoppedNeverRunning) {
  SetMode("crash");
  ASSERT_TRUE(scm_.Start(kName).ok());
  ServiceStatus s = WaitFor(kServiceStopped);
  EXPECT_EQ(s.current_state, kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, kErrorProcessAborted);
  EXPECT_EQ(s.process_id, 0);

  // SIGKILL in the middle of RUNNING as well.
  SetMode("normal");
  ASSERT_TRUE(scm_.Start(kName).ok());
  s = WaitFor(kServiceRunning);
  ASSERT_EQ(s.current_state, kServiceRunning);
  kill(s.process_id, SIGKILL);
  s = WaitFor(kServiceStopped);
  EXPECT_EQ(s.current_state, kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, kErrorProcessAborted);
}

TEST_F(ScmTest, RegistrationErrors) {
  ServiceStatus s;
  EXPECT_EQ(scm_.Create(kName, "/bin/true").error, kErrorServiceExists);
  EXPECT_EQ(scm_.Query("nosuch", &s).error, kErrorServiceDoesNotExist);
  EXPECT_EQ(scm_.Start("nosuch").error, kErrorServiceDoesNotExist);
  // Registering a missing program succeeds; only Start fails, naming the path, and the service
  // stays stopped.
  ASSERT_TRUE(scm_.Create("missing", root_ / "no-such-program").ok());
  ScmResult r = scm_.Start("missing");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message.find("no-such-program"), std::string::npos) << r.message;
  ASSERT_TRUE(scm_.Query("missing", &s).ok());
  EXPECT_EQ(s.current_state, kServiceStopped);
  ASSERT_TRUE(scm_.Delete("missing").ok());
  EXPECT_EQ(scm_.Delete("missing").error, kErrorServiceDoesNotExist);
}

TEST_F(ScmTest, ProgramStartedDirectlyReturnsAtOnce) {
  FILE* p = popen(KESTREL_TEST_SERVICE " 2>&1", "r");
  ASSERT_NE(p, nullptr);
  char buf[128] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(std::string(buf, n), "not a service\n");
}

// kestrel-sc drives the same operations from the command line.
std::pair<int, std::string> RunSc(const std::string& root, const std::string& args) {
  // KESTREL_HOME points the tool at this test's instance root, and stderr is merged into the
  // captured output.
  std::string cmd = "KESTREL_HOME=" + root + " " KESTREL_SC " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  // Returns -1 when the tool did not exit normally, such as when a signal ended it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(ScmTest, CommandLineTool) {
  auto [rc, out] = RunSc(root_.path(), "query scmtest");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("scmtest: STOPPED (1)"), std::string::npos) << out;

  std::tie(rc, out) = RunSc(root_.path(), "start scmtest");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RUNNING (4)"), std::string::npos) << out;

  std::tie(rc, out) = RunSc(root_.path(), "control scmtest 4");
  EXPECT_EQ(rc, 0) << out;
  // A running service keeps its registration, so it can still be stopped.
  std::tie(rc, out) = RunSc(root_.path(), "delete scmtest");
  // Exit status 1 comes with operation errors, such as 1056 here and 1060 for an unknown name;
  // control code 0 and an unknown command give 2.
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("is running; stop it before deleting it (error 1056)"), std::string::npos)
      << out;
  std::tie(rc, out) = RunSc(root_.path(), "query scmtest");
  EXPECT_NE(out.find("RUNNING (4)"), std::string::npos) << out;
  std::tie(rc, out) = RunSc(root_.path(), "control scmtest 0");
  EXPECT_EQ(rc, 2);

  uint32_t before = GetTickCount32();
  std::tie(rc, out) = RunSc(root_.path(), "stop scmtest");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("STOPPED (1)"), std::string::npos) << out;
  // The handler stops in about 600 ms, so the five-second bound shows that stop does not sit out a
  // fixed wait.
  EXPECT_LT(GetTickCount32() - before, 5000u) << "stop returns as soon as the service stopped";

  std::tie(rc, out) = RunSc(root_.path(), "stop scmtest");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("not running"), std::string::npos) << out;
  std::tie(rc, out) = RunSc(root_.path(), "query nosuch");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("1060"), std::string::npos) << out;
  std::tie(rc, out) = RunSc(root_.path(), "frobnicate");
  EXPECT_EQ(rc, 2);

  SetMode("fail");
  std::tie(rc, out) = RunSc(root_.path(), "start scmtest");
  EXPECT_EQ(rc, 1) << out;
  // The fail mode's codes reach the tool's output, and start exits with 1.
  EXPECT_NE(out.find("win32 exit code:   1066"), std::string::npos) << out;
  EXPECT_NE(out.find("service exit code: 1"), std::string::npos) << out;
  std::tie(rc, out) = RunSc(root_.path(), "delete scmtest");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "scmtest: deleted\n");
}

}  // namespace
}  // namespace kestrel::platform
