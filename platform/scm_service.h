// The service side of the service control stand-in.
//
// A service program's main calls RunServiceDispatcher with its entry. When the
// process was started by the stand-in's client (ServiceControlManager::Start),
// the dispatcher runs the service's main function on a thread of its own and
// serves controls on the calling thread until the service reports STOPPED;
// the control handler therefore always runs on the dispatcher's thread, one
// control at a time. SIGTERM and SIGINT arrive as the SHUTDOWN control. When
// the process was started any other way, the dispatcher returns false at once
// and touches nothing, so main can simply return.
//
// The dispatcher blocks SIGTERM and SIGINT in the calling thread before it
// starts the service's thread, so every thread the service creates inherits
// the mask and the signals reach the dispatcher only.
#pragma once

#include <cstdint>

#include "platform/scm_status.h"

namespace kestrel::platform {

using ServiceMainFunction = void (*)(int argc, char** argv);
using ControlHandlerFunction = void (*)(uint32_t control);

struct ServiceTableEntry {
  const char* name;
  ServiceMainFunction main;
};

struct ServiceStatusHandleTag;
using ServiceStatusHandle = ServiceStatusHandleTag*;

// True after the service has stopped; false at once when the process was not
// started through the stand-in (or its control socket cannot be made).
bool RunServiceDispatcher(const ServiceTableEntry& entry);

// Called with every status the service reports, after it is published.
using StatusObserver = void (*)(const ServiceStatus& status);

// Runs the service in this process without the stand-in (for debugging, and
// for a service manager that starts the program itself): the service's main
// function, its control socket and SIGTERM/SIGINT as SHUTDOWN, as under the
// dispatcher; observer (may be null) sees every report. Returns when the
// service reports STOPPED: 0 when it stopped without an error code, 1 when it
// stopped with one, 2 when it could not be run at all.
int RunServiceInForeground(const ServiceTableEntry& entry, StatusObserver observer);

// Registers the handler of the dispatched service; null when name is not the
// service this process runs.
ServiceStatusHandle RegisterControlHandler(const char* name, ControlHandlerFunction handler);

// Publishes the status (the process id is filled in) and appends it to
// <root>/log/<name>.status.log, one line per report with its time and the
// state's name (FormatStatusHistoryLine). Reporting STOPPED ends the dispatcher once the current
// control, if any, has returned.
bool ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

// Environment that the client passes to a started service.
inline constexpr const char kEnvServiceName[] = "KESTREL_SCM_SERVICE";
inline constexpr const char kEnvLockFd[] = "KESTREL_SCM_LOCK_FD";

}  // namespace kestrel::platform
