// A service program of the tests' own. It behaves as the registry value
// "Mode" under Software\ScmTest of its instance says:
//   normal  START_PENDING with two check points, then RUNNING; STOP or
//           SHUTDOWN go through STOP_PENDING to STOPPED
//   fail    reports STOPPED with win32 code 1066 and service code 1 at start
//   crash   reports RUNNING, then the process dies without a word
// Every control that reaches the handler is appended to <root>/controls.log.
// Started directly (not through the stand-in) it prints "not a service" and
// returns 0 at once.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/scm_service.h"
#include "platform/tick.h"

namespace {

using namespace kestrel::platform;

ServiceStatusHandle g_handle;
std::atomic<bool> g_stop{false};
std::string g_root;

ServiceStatus Status(uint32_t state, uint32_t check_point, uint32_t wait_hint) {
  ServiceStatus s;
  s.current_state = state;
  s.controls_accepted = kAcceptStop | kAcceptShutdown;
  s.check_point = check_point;
  s.wait_hint = wait_hint;
  return s;
}

void Handler(uint32_t control) {
  std::string line = std::to_string(control) + "\n";
  int fd = open((g_root + "/controls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
  }
  if (control != kControlStop && control != kControlShutdown) return;
  ReportServiceStatus(g_handle, Status(kServiceStopPending, 1, 3000));
  SleepMs(300);
  ReportServiceStatus(g_handle, Status(kServiceStopPending, 2, 3000));
  SleepMs(300);
  g_stop = true;
  ServiceStatus stopped = Status(kServiceStopped, 0, 0);
  stopped.controls_accepted = 0;
  ReportServiceStatus(g_handle, stopped);
}

void Main(int, char**) {
  g_handle = RegisterControlHandler("scmtest", Handler);
  std::string mode = "normal";
  RegKey key;
  if (Registry::ForInstance().OpenKey("Software\\ScmTest", RegAccess::kRead, &key).ok()) {
    key.QueryString("Mode", &mode);
  }
  ReportServiceStatus(g_handle, Status(kServiceStartPending, 1, 5000));
  SleepMs(200);
  ReportServiceStatus(g_handle, Status(kServiceStartPending, 2, 5000));
  if (mode == "fail") {
    ServiceStatus s = Status(kServiceStopped, 0, 0);
    s.win32_exit_code = kErrorServiceSpecificError;
    s.service_specific_exit_code = 1;
    ReportServiceStatus(g_handle, s);
    return;
  }
  ReportServiceStatus(g_handle, Status(kServiceRunning, 0, 0));
  if (mode == "crash") {
    SleepMs(100);
    _exit(3);
  }
  while (!g_stop) SleepMs(50);
}

}  // namespace

int main() {
  g_root = InstanceRoot();
  static const ServiceTableEntry entry{"scmtest", Main};
  if (!RunServiceDispatcher(entry)) {
    std::puts("not a service");
    return 0;
  }
  return 0;
}
