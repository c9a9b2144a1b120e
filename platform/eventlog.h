// The application event log: a registered source reports events with a type,
// a category, an id and a text that says what happened. Events go to syslog
// with the source as ident and the id in hexadecimal in the message; each is
// also appended as one line to <instance root>/log/events.log, with its local
// time, so an administrator (and a test) can read them on a machine without a
// syslog daemon.
//
// Thread safety: any thread may report; registration is process-wide.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kestrel::platform {

enum class EventType : uint16_t { kError = 1, kWarning = 2, kInformation = 4 };

class EventSource {
 public:
  // Registers the source (openlog). Only one source is open per process.
  explicit EventSource(std::string name);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // True when the event reached syslog (always attempted); the file line is
  // best effort.
  bool Report(EventType type, uint16_t category, uint32_t event_id, const std::string& text);

 private:
  std::string name_;
};

// Reports an event under source without a registration of its own (syslog
// then names the program). What parts of the process that outlive a
// registration use.
bool ReportEvent(const std::string& source, EventType type, uint16_t category, uint32_t event_id,
                 const std::string& text);

// When on, every event's line is also written to standard error (a process
// run in the foreground, whose standard error the administrator or the
// service manager's journal reads). Off by default.
void EchoEventsToStderr(bool on);

// The line format of events.log, local time first:
// "YYYY-MM-DD HH:MM:SS <type> <source> <category> 0x<ID> <text>".
std::string FormatEventLine(std::time_t when, const std::string& source, EventType type,
                            uint16_t category, uint32_t event_id, const std::string& text);

}  // namespace kestrel::platform
