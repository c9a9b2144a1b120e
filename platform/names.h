// Host names and IPv4 addresses, with the semantics of the sockets library
// calls that the service and the console were written against.
// Addresses are 32-bit values in network byte order, as in_addr holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel::platform {

inline constexpr uint32_t kInaddrNone = 0xffffffffu;

// This computer's host name (at most 255 bytes); empty when unavailable.
std::string LocalHostName();

// First IPv4 address of a name (or of a dotted address text).
std::optional<uint32_t> ResolveIPv4(const std::string& name);

// The name registered for an address; none when the lookup finds no name
// (a numeric answer is not a name).
std::optional<std::string> ReverseLookupIPv4(uint32_t address);

// The classic conversion of a dotted text ("a.b.c.d", also "a.b.c", "a.b",
// "a", octal and hex parts) to an address; kInaddrNone when invalid.
uint32_t InetAddr(const char* text);

// "a.b.c.d" for an address in network byte order.
std::string FormatIPv4(uint32_t address);

}  // namespace kestrel::platform
