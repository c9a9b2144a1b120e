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
