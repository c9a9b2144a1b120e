/*
 * Restarts the service through the service control manager: it queries, stops and waits until
 * stopped, then queries again, starts and waits until running. Each stage is announced through
 * wait.show, and every failure closes the wait display, shows its message and returns false; true
 * means the service reached the running state.
 */
#include "console/core/service_restart.h"

#include "console/core/service_connection.h"
#include "platform/scm_client.h"
#include "platform/tick.h"

namespace kestrel::console {
namespace {

bool Fail(ConsoleUi* ui, const RestartWait& wait, Msg id) {
  if (wait.close) wait.close();
  ui->ShowMessage(id);
  return false;
}

// Failing to reach the service manager itself gets its own message; any other query failure reads
// as an access error.
Msg AccessError(const platform::ScmResult& r) {
  return r.error == platform::kErrorFailedServiceControllerConnect ? Msg::kServiceManagerError
                                                                   : Msg::kServiceAccessError;
}

}  // namespace

bool RestartService(const std::string& root, ConsoleUi* ui, const RestartWait& wait) {
  platform::ServiceControlManager scm(root);
  if (wait.show) wait.show(Msg::kWaitConnecting);
  platform::SleepMs(1000);

  platform::ServiceStatus status;
  platform::ScmResult r = scm.Query(kServiceName, &status);
  if (!r.ok()) return Fail(ui, wait, AccessError(r));

  if (wait.show) wait.show(Msg::kWaitStopping);
  r = scm.Control(kServiceName, platform::kControlStop, &status);
  // A service that is already not active counts as stopping successfully; any other stop error
  // ends the restart.
  if (!r.ok() && r.error != platform::kErrorServiceNotActive) {
    return Fail(ui, wait, Msg::kServiceStopError);
  }
  if (!r.ok()) scm.Query(kServiceName, &status);  // not running: read its state
  scm.WaitWhilePending(kServiceName, platform::kServiceStopPending, &status);
  // Waiting ends once the stop is no longer pending, so any state other than stopped means the
  // stop did not complete.
  if (status.current_state != platform::kServiceStopped) {
    return Fail(ui, wait, Msg::kServiceStopError);
  }

  if (wait.show) wait.show(Msg::kWaitStarting);
  r = scm.Query(kServiceName, &status);
  if (!r.ok()) return Fail(ui, wait, AccessError(r));
  r = scm.Start(kServiceName);
  if (!r.ok()) return Fail(ui, wait, Msg::kServiceStartError);
  scm.WaitWhilePending(kServiceName, platform::kServiceStartPending, &status);
  if (status.current_state != platform::kServiceRunning) {
    return Fail(ui, wait, Msg::kServiceStartError);
  }
  if (wait.close) wait.close();
  return true;
}

}  // namespace kestrel::console
