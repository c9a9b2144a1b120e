// Numbers that arrive as text (result columns, registry strings) are read
// the way the C library's atoi, atol and atof read them: leading white
// space, an optional sign, the leading digits, 0 when there are none. Unlike
// the C functions these never have undefined behaviour: values outside the
// type's range are clamped.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace kestrel::platform {

inline long AtoL(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  return std::strtol(text, nullptr, 10);  // clamps to LONG_MIN/LONG_MAX
}

inline int AtoI(const char* text) {
  long v = AtoL(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

inline double AtoF(const char* text) { return text == nullptr ? 0.0 : std::strtod(text, nullptr); }

}  // namespace kestrel::platform
