// The update check against kestrel-catd over real HTTPS, and its comparison.
#include "console/core/update_check.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/tick.h"
#include "tests/test_util.h"

namespace kestrel::console {
namespace {

// Each answer and installed text is read for its leading number, and the answer's number is
// offered only when it is strictly greater. "2" against "10" gives 0, so the comparison is
// numeric, not textual. An answer with no leading number offers nothing, and an empty installed
// version still lets 12 through.
TEST(UpdateCheckTest, OffersOnlyAGreaterLeadingNumber) {
  struct Case {
    const char* answer;
    const char* installed;
    long offered;
  } cases[] = {
      {"12", "12", 0}, {"12", "11", 12}, {"12\n", "11", 12}, {"13abc", "1", 13}, {"", "1", 0},
      {"abc", "0", 0}, {"2", "10", 0},   {"12", "", 12},     {" 7", "1", 7},  // atol skips leading
                                                                              // blanks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NewerVersion(c.answer, c.installed), c.offered) << c.answer << " vs " << c.installed;
  }
}

TEST(UpdateCheckTest, AsksTheUpdateHost) {
  kestrel::testing::TempDir dir;
  // A self-signed certificate for localhost and 127.0.0.1. The same cert.pem later serves as the
  // check's CA file, so the HTTPS check verifies against the daemon's own certificate.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir / "key.pem" +
                    " -out " + dir / "cert.pem" +
                    " -days 2 -subj /CN=localhost -addext "
                    "subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A site list holding only a comment line, so the daemon starts with no sites.
  kestrel::testing::WriteFile(dir / "sites.txt", "# none\n");
  // kestrel-catd on a port of its own: a port another process holds makes it
  // exit, and the next port is tried; a slow start under load is waited for.
  auto listening = [](int port) {
    // bash's /dev/tcp redirection opens a TCP connection, so exit status 0 means something accepts
    // on the port.
    std::string probe = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " 2>/dev/null";
    return std::system(("bash -c '" + probe + "' 2>/dev/null").c_str()) == 0;
  };
  int port = 0;
  pid_t pid = -1;
  for (int attempt = 0; attempt < 10 && port == 0; ++attempt) {
    // Candidates fall in 44000 to 44999, offset by the process id so parallel test processes tend
    // to differ. For example, pid 1000 on attempt 1 gives (7000 + 131) % 1000 = 131, which is port
    // 44131.
    const int candidate = 44000 + (getpid() * 7 + attempt * 131) % 1000;
    pid = fork();
    if (pid == 0) {
      std::string p = std::to_string(candidate);
      execl(KESTREL_CATD, KESTREL_CATD, "--port", p.c_str(), "--cert", (dir / "cert.pem").c_str(),
            "--key", (dir / "key.pem").c_str(), "--sites", (dir / "sites.txt").c_str(),
            "--update-version", "12", nullptr);
      // Reached only when execl fails; _exit leaves the parent's test state in the child
      // untouched.
      _exit(127);
    }
    // Up to 600 probes 50 ms apart, about 30 seconds, for a start that is slow under load.
    for (int i = 0; i < 600; ++i) {
      if (listening(candidate)) {
        port = candidate;
        break;
      }
      // WNOHANG reaps a child that has already exited, without blocking.
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // it could not listen there
      platform::SleepMs(50);
    }
    // waitpid returning 0 means the child still runs but never listened. It is killed and reaped
    // so no stray daemon keeps a port.
    if (port == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ASSERT_NE(port, 0) << "kestrel-catd did not listen on any port tried";

  ConsoleSettings s;
  s.update_host = "localhost";
  s.update_port = port;
  s.update_ca_file = dir / "cert.pem";
  struct Case {
    const char* installed;
    long offered;
  } cases[] = {{"12", 0}, {"11", 12}, {"1", 12}, {"100", 0}};
  for (const Case& c : cases) {
    s.version = c.installed;
    EXPECT_EQ(CheckForUpdate(s), c.offered) << c.installed;
  }
  // Nothing answers: the check ends quietly.
  s.version = "1";
  s.update_port = port + 1;
  EXPECT_EQ(CheckForUpdate(s), 0);
  s.update_host = "";
  EXPECT_EQ(CheckForUpdate(s), 0);

  // Stops the daemon and reaps it so no process outlives the test.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace kestrel::console
