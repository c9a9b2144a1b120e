#include "platform/eventlog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/instance.h"

namespace kestrel::platform {
namespace {

std::mutex& IdentMutex() {
  static std::mutex mu;
  return mu;
}
// openlog keeps the pointer it is given, so the ident lives here.
char g_ident[64];

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::kError:
      return "error";
    case EventType::kWarning:
      return "warning";
    case EventType::kInformation:
      return "information";
  }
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

std::string FormatEventLine(const std::string& source, EventType type, uint16_t category,
                            uint32_t event_id, const std::string& text) {
  char head[160];
  std::snprintf(head, sizeof head, "%s %s %u 0x%08X", source.c_str(), TypeName(type),
                static_cast<unsigned>(category), event_id);
  std::string line(head);
  if (!text.empty()) line += " " + text;
  return line;
}

EventSource::EventSource(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(IdentMutex());
  std::snprintf(g_ident, sizeof g_ident, "%s", name_.c_str());
  openlog(g_ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

EventSource::~EventSource() {
  std::lock_guard<std::mutex> lock(IdentMutex());
  closelog();
}

bool EventSource::Report(EventType type, uint16_t category, uint32_t event_id,
                         const std::string& text) {
  std::string line = FormatEventLine(name_, type, category, event_id, text);
  syslog(Priority(type), "event id 0x%08X type %s category %u%s%s", event_id,
         type == EventType::kError     ? "error"
         : type == EventType::kWarning ? "warning"
                                       : "information",
         static_cast<unsigned>(category), text.empty() ? "" : " ", text.c_str());
  std::string root = InstanceRoot();
  std::string dir = LogDir(root);
  if (MakeDirs(dir)) {
    int fd = open((dir + "/events.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      line.push_back('\n');
      // One write with O_APPEND keeps concurrent lines whole.
      ssize_t n = write(fd, line.data(), line.size());
      (void)n;
      close(fd);
    }
  }
  return true;
}

}  // namespace kestrel::platform
