// The character code shared by the name trees: letters a to z (either
// case) 1 to 26, "-" 27, "." 28, digits 30 to 39, anything else 0.
#pragma once

#include <cstdint>

namespace kestrel::service {

namespace name_code_detail {
struct Table {
  uint8_t code[256];
  constexpr Table() : code() {
    for (int c = 'a'; c <= 'z'; ++c) code[c] = static_cast<uint8_t>(c - 'a' + 1);
    for (int c = 'A'; c <= 'Z'; ++c) code[c] = static_cast<uint8_t>(c - 'A' + 1);
    code[static_cast<unsigned char>('-')] = 27;
    code[static_cast<unsigned char>('.')] = 28;
    for (int c = '0'; c <= '9'; ++c) code[c] = static_cast<uint8_t>(c - '0' + 30);
  }
};
inline constexpr Table kTable;
}  // namespace name_code_detail

// One table read per character: the trees' walks take a code at every step.
inline uint8_t NameCode(char ch) {
  return name_code_detail::kTable.code[static_cast<unsigned char>(ch)];
}

// The character of a code (lower case), or 0 for code 0 and 29.
inline char CodeChar(uint8_t code) {
  if (code >= 1 && code <= 26) return static_cast<char>('a' + code - 1);
  if (code == 27) return '-';
  if (code == 28) return '.';
  if (code >= 30 && code <= 39) return static_cast<char>('0' + code - 30);
  return 0;
}

// ASCII lower case, whatever the locale: names are compared byte by byte.
inline char AsciiLower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace kestrel::service
