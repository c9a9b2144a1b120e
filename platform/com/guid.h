// Globally unique identifiers of classes, interfaces and type libraries, in
// the registry's text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::com {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool operator==(const Guid&) const = default;
  std::string ToString() const;                             // upper-case hex, with braces
  static std::optional<Guid> Parse(std::string_view text);  // braces optional
  // 16 bytes in the wire order (data1..3 little-endian, data4 as is).
  std::array<uint8_t, 16> Bytes() const;
  static Guid FromBytes(const uint8_t* b);
};

}  // namespace kestrel::com
