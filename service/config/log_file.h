// The service's log files ("wininet.log"): one entry per call, appended with
// an open, one write and a close, in the Windows-1251 code page.
//
// An entry is the local time formatted "%d.%m.%Y %H:%M:%S  " (two spaces),
// the text, and CR LF; at most 999 bytes (a longer text is cut). The file's
// path is the registry value "path", read at every entry and used unchanged
// as a prefix, followed by the file name; without "path" the name alone,
// relative to the current directory. A file that cannot be opened loses the
// entry silently.
//
// Thread safety: entries from several threads never interleave within a
// line (one write on a file opened for appending, under a process lock).
#pragma once

#include <string>

#include "platform/registry.h"

namespace kestrel::service {

inline constexpr size_t kMaxLogEntry = 999;

// text is UTF-8; characters without a Windows-1251 form become '?'.
void AppendLogLine(const platform::Registry& registry, const char* file_name,
                   const std::string& text);

// The entry's bytes, as written (for tests and tools).
std::string FormatLogEntry(const std::string& text);
// UTF-8 to Windows-1251.
std::string ToWindows1251(const std::string& utf8);

}  // namespace kestrel::service
