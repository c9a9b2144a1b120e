/*
 * Converts a Guid between the registry's braced text and the 16-byte wire order. ToString and
 * Parse handle text; Bytes and FromBytes are inverses of each other.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/hex.h"

namespace kestrel::com {

std::string Guid::ToString() const {
  // The braced form is 38 characters, which with its NUL fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2,
                data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buf;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces are stripped only as a matching pair around 38 characters. A string with just one brace
  // then fails the 36-character check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  auto hex = [&](size_t pos, size_t n, uint64_t* out) {
    return platform::ParseHex(text.substr(pos, n), out);
  };
  Guid g;
  uint64_t v;
  if (!hex(0, 8, &v)) return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!hex(9, 4, &v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!hex(14, 4, &v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  // These are the start offsets of the eight data4 byte pairs: two before the dash at 23, then six
  // after it.
  const size_t pos4[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos4[i], 2, &v)) return std::nullopt;
    g.data4[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  return g;
}

std::array<uint8_t, 16> Guid::Bytes() const {
  std::array<uint8_t, 16> b{};
  // data1 goes out little-endian: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(data2);
  b[5] = static_cast<uint8_t>(data2 >> 8);
  b[6] = static_cast<uint8_t>(data3);
  b[7] = static_cast<uint8_t>(data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + static_cast<size_t>(i)] = data4[static_cast<size_t>(i)];
  return b;
}

// The function reads exactly 16 bytes from b, so the caller must have that many.
Guid Guid::FromBytes(const uint8_t* b) {
  Guid g;
  g.data1 = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  g.data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  g.data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

}  // namespace kestrel::com
