// The service's entry points: the process entry (ServiceProcessMain), the
// service main function and the control handler registered under
// "kestrelsvc".
#pragma once

#include "platform/scm_service.h"

namespace kestrel::service {

inline constexpr char kServiceName[] = "kestrelsvc";

// Runs the service under the service control stand-in; returns the process
// result: 0, or kNotStartedAsService at once (touching nothing) when the
// process was not started by the stand-in.
inline constexpr int kNotStartedAsService = 2;
int ServiceProcessMain();

// Runs the same service in this process without the stand-in (the foreground
// run); observer sees every status it reports. Returns the process result: 0
// after a clean stop, 1 after a failed start, 2 when it could not run.
int ServiceForegroundMain(platform::StatusObserver observer);

}  // namespace kestrel::service
