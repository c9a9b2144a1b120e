// What the service control stand-in shares between the service side and the
// client side: the status record, its codes, and where one service's files
// live in the run directory of its instance root.
//
//   <root>/run/<name>.lock    held (an OFD write lock) by the service process
//                             for its whole life; free means no process
//   <root>/run/<name>.status  the last reported status, replaced atomically
//   <root>/run/<name>.ctl     the control socket (stream, owner only)
//
// The service's registration (its program path) is kept in the registry under
// SYSTEM\CurrentControlSet\Services\<name>, value "ImagePath".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace kestrel::platform {

// States.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceContinuePending = 5;
inline constexpr uint32_t kServicePausePending = 6;
inline constexpr uint32_t kServicePaused = 7;

// Control codes.
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlPause = 2;
inline constexpr uint32_t kControlContinue = 3;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;

// Controls accepted (bit flags).
inline constexpr uint32_t kAcceptStop = 1;
inline constexpr uint32_t kAcceptPauseContinue = 2;
inline constexpr uint32_t kAcceptShutdown = 4;

// Service types.
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceInteractiveProcess = 0x100;

// Error codes of the service control layer, numbered as the system error
// codes that service controllers and administrators know.
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorBadDb = 1009;  // the registry file cannot be read as one
inline constexpr uint32_t kErrorInvalidServiceControl = 1052;
inline constexpr uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr uint32_t kErrorServiceSpecificError = 1066;
inline constexpr uint32_t kErrorProcessAborted = 1067;
inline constexpr uint32_t kErrorServiceExists = 1073;

struct ServiceStatus {
  uint32_t service_type = kServiceWin32OwnProcess;
  uint32_t current_state = kServiceStopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_specific_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
  pid_t process_id = 0;
};

const char* ServiceStateName(uint32_t state);

struct ServicePaths {
  std::string lock, status, control;
};
ServicePaths PathsForService(const std::string& root, const std::string& name);
std::string ServiceRegistryKey(const std::string& name);

// Status file text: "state controls type win32 specific checkpoint waithint pid".
std::string FormatStatusFile(const ServiceStatus& s);
// A line of the status history (<root>/log/<name>.status.log): the local
// time and the state's name, then the status file's fields:
// "YYYY-MM-DD HH:MM:SS NAME state controls type win32 specific checkpoint
// waithint pid".
std::string FormatStatusHistoryLine(std::time_t when, const ServiceStatus& s);
bool ParseStatusFile(const std::string& text, ServiceStatus* out);
// Writes the status file atomically; false on failure.
bool WriteStatusFile(const std::string& path, const ServiceStatus& s);
bool ReadStatusFile(const std::string& path, ServiceStatus* out);

}  // namespace kestrel::platform
