// ServiceMain and ServiceCtrlHandler: the life of the service from
// START_PENDING to STOPPED.
//
// Start: START_PENDING (wait hint 100 s), a 1000 ms pause, InitEngine. On
// failure STOPPED with win32 code 1066 and service code 1. On success the
// engine is published and ClassFactoryThread started; once the call
// interface listens RUNNING is reported (when it cannot listen, the start
// fails as above), StartFiltering run, RuleClock and ActivityMonitor
// started, and AccountingLoop runs on this thread.
//
// Stop (STOP or SHUTDOWN): STOP_PENDING, "FullDeInit" and "DcomUnInit"
// signalled, the exit permission flag 1000 ms later, the stop flag 1000 ms
// after that, and 100 ms later the database is closed and STOPPED reported.
// Before closing the database the sequence waits for the accounting cycle
// under way and for calls in progress, joins every worker thread, then
// closes every open session and runs one last accounting cycle, so a stop
// loses no usage, no journal row and no write, and no thread outlives the
// service.
//
// A stop that arrives while InitEngine is still loading is recorded, and the
// start itself ends in STOP_PENDING and STOPPED once the load returns, so the
// statuses stay in order and no thread is left running.
#include "service/service_main.h"

#include <future>
#include <mutex>
#include <thread>

#include "platform/registry.h"
#include "platform/scm_service.h"
#include "platform/tick.h"
#include "service/com/class_factory_thread.h"
#include "service/engine/engine.h"

namespace kestrel::service {
namespace {

using platform::ServiceStatus;

CEngine g_engine;
platform::ServiceStatusHandle g_status_handle = nullptr;

enum class Phase { kStarting, kRunning, kStopping, kStopped };
std::mutex g_phase_mu;
Phase g_phase = Phase::kStarting;
bool g_stop_during_start = false;

std::thread g_class_factory;
std::thread g_rule_clock;
std::thread g_activity_monitor;
// Set by the ServiceMain thread as its last act, which may come while the
// main thread is already returning from the dispatcher: never destroyed, so
// the process's exit cannot take it away under Set.
platform::AutoResetEvent& g_main_done = *new platform::AutoResetEvent("ServiceMainDone");

void Report(uint32_t state, uint32_t type, uint32_t controls, uint32_t win32, uint32_t specific,
            uint32_t wait_hint) {
  ServiceStatus s;
  s.service_type = type;
  s.current_state = state;
  s.controls_accepted = controls;
  s.win32_exit_code = win32;
  s.service_specific_exit_code = specific;
  s.check_point = 0;
  s.wait_hint = wait_hint;
  platform::ReportServiceStatus(g_status_handle, s);
}

constexpr uint32_t kOwnProcess = platform::kServiceWin32OwnProcess;
constexpr uint32_t kOwnInteractive =
    platform::kServiceWin32OwnProcess | platform::kServiceInteractiveProcess;
constexpr uint32_t kStopAndShutdown = platform::kAcceptStop | platform::kAcceptShutdown;

void JoinWorkers() {
  for (std::thread* t : {&g_class_factory, &g_rule_clock, &g_activity_monitor}) {
    if (t->joinable()) t->join();
  }
}

void StopSequence() {
  Report(platform::kServiceStopPending, kOwnProcess, kStopAndShutdown, 0, 0, 100000);
  g_engine.full_deinit().Set();
  DcomUnInitEvent().Set();
  platform::SleepMs(1000);
  g_engine.SetExitPermission();
  platform::SleepMs(1000);
  g_engine.SetStopFlag();
  g_engine.full_deinit().Set();  // wakes the activity monitor for its last check
  platform::SleepMs(100);
  // The accounting loop ends after the cycle under way; ServiceMain then
  // returns. Calls in progress finish; new ones are refused by BeginCall.
  g_main_done.Wait(platform::kInfinite);
  g_engine.WaitForCalls();
  JoinWorkers();
  // Nothing books any more: close the open sessions and account for what
  // was booked since the last cycle, so the stop loses no usage and no
  // journal row.
  g_engine.FinalAccounting();
  g_engine.db().Disconnect();
  Report(platform::kServiceStopped, kOwnProcess, 7, 0, 0, 0);
}

void ServiceCtrlHandler(uint32_t control) {
  if (control != platform::kControlStop && control != platform::kControlShutdown) return;
  {
    std::lock_guard<std::mutex> lock(g_phase_mu);
    if (g_phase == Phase::kStarting) {
      g_stop_during_start = true;
      return;
    }
    if (g_phase != Phase::kRunning) return;
    g_phase = Phase::kStopping;
  }
  StopSequence();
  std::lock_guard<std::mutex> lock(g_phase_mu);
  g_phase = Phase::kStopped;
}

void ServiceMain(int, char**) {
  g_status_handle = platform::RegisterControlHandler(kServiceName, ServiceCtrlHandler);
  Report(platform::kServiceStartPending, kOwnProcess, kStopAndShutdown, 0, 0, 100000);
  platform::SleepMs(1000);
  platform::Registry registry = platform::Registry::ForInstance();
  int ready = g_engine.InitEngine(registry);
  {
    std::lock_guard<std::mutex> lock(g_phase_mu);
    if (ready == 0 || g_stop_during_start) {
      g_phase = Phase::kStopped;
      // Nothing was started; the connection, if any, is closed so this
      // computer's row does not stay in `servers`.
      if (ready != 0) {
        Report(platform::kServiceStopPending, kOwnProcess, kStopAndShutdown, 0, 0, 100000);
      }
      g_engine.db().Disconnect();
      if (ready == 0) {
        Report(platform::kServiceStopped, kOwnInteractive, kStopAndShutdown,
               platform::kErrorServiceSpecificError, 1, 0);
      } else {
        Report(platform::kServiceStopped, kOwnProcess, 7, 0, 0, 0);
      }
      g_main_done.Set();
      return;
    }
    PublishEngine(&g_engine);
    // The call interface listens before RUNNING is reported: a service
    // without a way in fails its start instead (the event says why).
    std::promise<bool> registered;
    std::future<bool> listening = registered.get_future();
    g_class_factory = std::thread(ClassFactoryThread, &g_engine, &registered);
    if (!listening.get()) {
      g_class_factory.join();
      PublishEngine(nullptr);
      g_phase = Phase::kStopped;
      g_engine.db().Disconnect();
      Report(platform::kServiceStopped, kOwnInteractive, kStopAndShutdown,
             platform::kErrorServiceSpecificError, 1, 0);
      g_main_done.Set();
      return;
    }
    Report(platform::kServiceRunning, kOwnInteractive, kStopAndShutdown, 0, 0, 0);
    g_phase = Phase::kRunning;
    g_engine.StartFiltering();
    g_rule_clock = std::thread(RuleClock, &g_engine);
    g_activity_monitor = std::thread(ActivityMonitor, &g_engine);
  }
  AccountingLoop(&g_engine);
  while (!g_engine.exit_permitted()) platform::SleepMs(500);
  g_main_done.Set();
}

}  // namespace

int ServiceProcessMain() {
  static const platform::ServiceTableEntry entry{kServiceName, ServiceMain};
  return platform::RunServiceDispatcher(entry) ? 0 : kNotStartedAsService;
}

int ServiceForegroundMain(platform::StatusObserver observer) {
  static const platform::ServiceTableEntry entry{kServiceName, ServiceMain};
  return platform::RunServiceInForeground(entry, observer);
}

}  // namespace kestrel::service
