// Hexadecimal digits as a number, for the registry's dword values and the
// text form of GUIDs.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel::platform {

// The value of 1 to 16 hex digits (either case); false on anything else.
inline bool ParseHex(std::string_view digits, uint64_t* out) {
  if (digits.empty() || digits.size() > 16) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace kestrel::platform
