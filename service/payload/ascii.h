// ASCII lower case, whatever the locale: host names are compared byte by
// byte, and the payload is binary beyond its text.
#pragma once

namespace kestrel::service {

inline char AsciiToLower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace kestrel::service
