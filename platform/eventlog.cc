/*
 * Each event is formatted once as a file line, sent to syslog with its own message layout,
 * optionally echoed to standard error, and appended to events.log under the instance root.
 * EventSource holds only the name and the openlog registration, both guarded by one mutex.
 * Reporting takes no lock, since each sink is written with a single call.
 */
#include "platform/eventlog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/instance.h"
#include "platform/local_time.h"

namespace kestrel::platform {
namespace {

std::mutex& IdentMutex() {
  static std::mutex mu;
  return mu;
}
// openlog keeps the pointer it is given, so the ident lives here.
char g_ident[64];
// Relaxed ordering is enough, because the flag orders nothing else; a report sees either the old
// or the new value.
std::atomic<bool> g_echo{false};

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::kError:
      return "error";
    case EventType::kWarning:
      return "warning";
    case EventType::kInformation:
      return "information";
  }
  // Reached only for a value outside the three enumerators, such as a cast from a raw number.
  return "unknown";
}

int Priority(EventType type) {
  switch (type) {
    case EventType::kError:
      return LOG_ERR;
    case EventType::kWarning:
      return LOG_WARNING;
    default:
      return LOG_INFO;
  }
}

}  // namespace

std::string FormatEventLine(std::time_t when, const std::string& source, EventType type,
                            uint16_t category, uint32_t event_id, const std::string& text) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  // strftime returns 0 when nothing fits, so the stamp is then empty rather than undefined.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm) == 0) stamp[0] = '\0';
  char head[200];
  // Example: category 3 and id 0x1F give "... 3 0x0000001F"; if a long source would overflow head,
  // the header is cut at 199 bytes.
  std::snprintf(head, sizeof head, "%s %s %s %u 0x%08X", stamp, TypeName(type), source.c_str(),
                static_cast<unsigned>(category), event_id);
  std::string line(head);
  line += " ";
  line += text.empty() ? "(no description)" : text;
  // One event, one line.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

EventSource::EventSource(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(IdentMutex());
  // A name longer than 63 bytes is truncated to fit g_ident.
  std::snprintf(g_ident, sizeof g_ident, "%s", name_.c_str());
  openlog(g_ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

EventSource::~EventSource() {
  std::lock_guard<std::mutex> lock(IdentMutex());
  closelog();
}

bool EventSource::Report(EventType type, uint16_t category, uint32_t event_id,
                         const std::string& text) {
  return ReportEvent(name_, type, category, event_id, text);
}

bool ReportEvent(const std::string& source, EventType type, uint16_t category, uint32_t event_id,
                 const std::string& text) {
  std::string line = FormatEventLine(CurrentEpochSeconds(), source, type, category, event_id, text);
  // The text goes in as a %s argument, so percent signs in it are printed, not interpreted.
  syslog(Priority(type), "event id 0x%08X type %s category %u %s", event_id, TypeName(type),
         static_cast<unsigned>(category), text.c_str());
  if (g_echo.load(std::memory_order_relaxed)) {
    std::string echoed = line + "\n";
    ssize_t n = write(STDERR_FILENO, echoed.data(), echoed.size());
    (void)n;
  }
  std::string root = InstanceRoot();
  std::string dir = LogDir(root);
  if (MakeDirs(dir)) {
    // The file is opened and closed per event, so no descriptor is held across reports and a
    // removed file is created again.
    int fd = open((dir + "/events.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      line.push_back('\n');
      // One write with O_APPEND keeps concurrent lines whole.
      ssize_t n = write(fd, line.data(), line.size());
      (void)n;
      close(fd);
    }
  }
  // Every path returns true; the outcomes of the echo and the file write are not reported.
  return true;
}

void EchoEventsToStderr(bool on) { g_echo.store(on, std::memory_order_relaxed); }

}  // namespace kestrel::platform
