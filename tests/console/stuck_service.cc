// A service for the console's restart tests that never finishes stopping:
// the first stop control reports STOP_PENDING with check point 1 and a wait
// hint of 2000 ms and never advances it. An interrogate control after that
// (the test's clean-up: a second stop is refused while stopping) reports
// STOPPED and ends it; so does a minute without one.
#include <atomic>

#include "platform/scm_service.h"
#include "platform/tick.h"

namespace {

using namespace kestrel::platform;

ServiceStatusHandle g_handle;
std::atomic<int> g_stops{0};

ServiceStatus Status(uint32_t state, uint32_t check_point, uint32_t wait_hint) {
  ServiceStatus s;
  s.current_state = state;
  s.controls_accepted = kAcceptStop | kAcceptShutdown;
  s.check_point = check_point;
  s.wait_hint = wait_hint;
  return s;
}

void Handler(uint32_t control) {
  if (g_stops > 0) {
    ++g_stops;
    return;
  }
  if (control != kControlStop && control != kControlShutdown) return;
  ++g_stops;
  ReportServiceStatus(g_handle, Status(kServiceStopPending, 1, 2000));
}

void Main(int, char**) {
  g_handle = RegisterControlHandler("kestrelsvc", Handler);
  ReportServiceStatus(g_handle, Status(kServiceRunning, 0, 0));
  for (int i = 0; i < 1200 && g_stops < 2; ++i) SleepMs(50);
  ServiceStatus stopped = Status(kServiceStopped, 0, 0);
  stopped.controls_accepted = 0;
  ReportServiceStatus(g_handle, stopped);
}

}  // namespace

int main() {
  static const ServiceTableEntry entry{"kestrelsvc", Main};
  return RunServiceDispatcher(entry) ? 0 : 1;
}
