// The service's entry points: the process entry (ServiceProcessMain), the
// service main function and the control handler registered under
// "kestrelsvc".
#pragma once

namespace kestrel::service {

inline constexpr char kServiceName[] = "kestrelsvc";

// Runs the service under the service control stand-in; returns the process
// result (0; also at once when the process was not started as a service).
int ServiceProcessMain();

}  // namespace kestrel::service
