/*
 * Formats, parses, reads and writes the one-line status record both sides share, and derives a
 * service's run-directory paths, registry key and history lines. Writers replace the status file
 * through WriteFileAtomically, so a reader gets it in one read.
 */
#include "platform/scm_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/instance.h"

namespace kestrel::platform {

const char* ServiceStateName(uint32_t state) {
  switch (state) {
    case kServiceStopped:
      return "STOPPED";
    case kServiceStartPending:
      return "START_PENDING";
    case kServiceStopPending:
      return "STOP_PENDING";
    case kServiceRunning:
      return "RUNNING";
    case kServiceContinuePending:
      return "CONTINUE_PENDING";
    case kServicePausePending:
      return "PAUSE_PENDING";
    case kServicePaused:
      return "PAUSED";
  }
  return "UNKNOWN";
}

ServicePaths PathsForService(const std::string& root, const std::string& name) {
  std::string base = RunDir(root) + "/" + name;
  // Example: name "db" gives RunDir(root) + "/db.lock", "/db.status" and "/db.ctl", in the
  // struct's field order.
  return ServicePaths{base + ".lock", base + ".status", base + ".ctl"};
}

std::string ServiceRegistryKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

std::string FormatStatusFile(const ServiceStatus& s) {
  // The worst case is seven 10-digit values, a long of up to 20 characters, the spaces and the
  // newline: about 100 bytes, within the buffer.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%u %u %u %u %u %u %u %ld\n", s.current_state, s.controls_accepted,
                s.service_type, s.win32_exit_code, s.service_specific_exit_code, s.check_point,
                s.wait_hint, static_cast<long>(s.process_id));
  return buf;
}

std::string FormatStatusHistoryLine(std::time_t when, const ServiceStatus& s) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  // If formatting fails, the line starts with an empty stamp.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm) == 0) stamp[0] = '\0';
  return std::string(stamp) + " " + ServiceStateName(s.current_state) + " " + FormatStatusFile(s);
}

bool ParseStatusFile(const std::string& text, ServiceStatus* out) {
  ServiceStatus s;
  long pid = 0;
  // The field order must match FormatStatusFile, where state comes first and type third, unlike
  // the struct. Fewer than eight fields reject the text; anything after the eighth is ignored.
  if (std::sscanf(text.c_str(), "%u %u %u %u %u %u %u %ld", &s.current_state, &s.controls_accepted,
                  &s.service_type, &s.win32_exit_code, &s.service_specific_exit_code,
                  &s.check_point, &s.wait_hint, &pid) != 8) {
    return false;
  }
  s.process_id = static_cast<pid_t>(pid);
  *out = s;
  return true;
}

bool WriteStatusFile(const std::string& path, const ServiceStatus& s) {
  return WriteFileAtomically(path, FormatStatusFile(s), 0644).ok();
}

bool ReadStatusFile(const std::string& path, ServiceStatus* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  // A single read of at most 255 bytes, enough for any text FormatStatusFile produces.
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  return ParseStatusFile(buf, out);
}

}  // namespace kestrel::platform
