// The character code shared by the name trees: letters a to z (either
// case) 1 to 26, "-" 27, "." 28, digits 30 to 39, anything else 0.
#pragma once

#include <cstdint>

namespace kestrel::service {

inline uint8_t NameCode(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
  if (c == '-') return 27;
  if (c == '.') return 28;
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 30);
  return 0;
}

}  // namespace kestrel::service
