// The file name of an FTP control message seen on port 21: "RETR name" and
// "STOR name" (case-insensitive; the name runs from byte 5 to the first
// carriage return) and the reply '257 "name"' (from byte 5 to the first
// double quote).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel::service {

inline constexpr size_t kMaxFtpNameLength = 255;

// True with *name pointing into payload (at most 255 characters) when the
// payload is one of those messages with its terminator; nothing is read
// outside [payload, payload + size) or past the first zero byte.
bool ReadFtpFileName(const char* payload, size_t size, std::string_view* name);

}  // namespace kestrel::service
