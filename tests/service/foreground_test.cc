// kestrelsvc --foreground as a real process without the service control
// stand-in, as systemd runs it: it tells the notify socket named by
// NOTIFY_SOCKET when it is running and when it begins to stop, echoes its
// events on standard error, and SIGTERM stops it cleanly.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/db_fixture.h"

namespace {

// A datagram socket standing in for systemd's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{120, 0};  // a bound on a hung service, not a measure
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~NotifySocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  std::string Receive() {
    char buf[512];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ForegroundTest, RunsWithoutTheStandInTellsSystemdAndStopsOnSigterm) {
  kestrel::testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  std::string notify_path = instance.root() + "/notify";
  NotifySocket notify(notify_path);
  ASSERT_TRUE(notify.bound());
  std::string stderr_path = instance.root() + "/stderr.txt";

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
    FILE* err = std::freopen(stderr_path.c_str(), "w", stderr);
    if (err == nullptr) _exit(99);
    execl(KESTRELSVC, KESTRELSVC, "--foreground", static_cast<char*>(nullptr));
    _exit(98);
  }
  std::string ready = notify.Receive();
  EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
  EXPECT_NE(
      kestrel::testing::ReadFile(instance.root() + "/log/kestrelsvc.status.log").find("RUNNING"),
      std::string::npos);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::string stopping = notify.Receive();
  EXPECT_NE(stopping.find("STOPPING=1"), std::string::npos) << stopping;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Every event of the run is on standard error too, line for line.
  std::string events = kestrel::testing::ReadFile(instance.root() + "/log/events.log");
  std::string echoed = kestrel::testing::ReadFile(stderr_path);
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(echoed.find(line), std::string::npos) << line;
  }
}

// An instance without a database: the start fails, the process says why on
// standard error and ends with 1, so systemd restarts it (Restart=on-failure).
TEST(ForegroundTest, AFailedStartIsOnStandardErrorAndExitsOne) {
  kestrel::testing::DbInstance instance;
  std::string stderr_path = instance.root() + "/stderr.txt";
  std::string cmd = std::string(KESTRELSVC) + " --foreground 2>" + stderr_path;
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string events = kestrel::testing::ReadFile(instance.root() + "/log/events.log");
  std::string echoed = kestrel::testing::ReadFile(stderr_path);
  ASSERT_FALSE(events.empty());
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(echoed.find(line), std::string::npos) << line;
  }
}

}  // namespace
