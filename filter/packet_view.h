// An IPv4 packet's TCP or UDP header and payload, read with every length
// checked against the bytes at hand.
//
// The queue may hand over only the first bytes of a packet (its copy range):
// the header must be whole, the payload may be cut. payload_size is the
// payload's size on the wire (from the IPv4 total length, or from the
// packet's length as the kernel has it when the total length field is 0, as
// for a large offloaded packet); captured is how much of it is at hand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::filter {

enum class ParseResult {
  kOk,
  kNotIpv4,      // another version (IPv6) or too short for a version
  kMalformed,    // lengths that contradict each other or the bytes at hand
  kFragment,     // a fragment: ports and payload cannot be read from it
  kNotTcpOrUdp,  // another transport protocol (ICMP, ...)
};

// TCP flag bits as they stand in the header.
inline constexpr uint8_t kTcpFin = 0x01;
inline constexpr uint8_t kTcpSyn = 0x02;
inline constexpr uint8_t kTcpRst = 0x04;
inline constexpr uint8_t kTcpAck = 0x10;

struct PacketView {
  uint8_t protocol = 0;           // IPPROTO_TCP or IPPROTO_UDP
  uint32_t src = 0, dst = 0;      // addresses in network order
  uint16_t sport = 0, dport = 0;  // ports in host order
  uint8_t tcp_flags = 0;          // 0 for UDP
  const uint8_t* payload = nullptr;
  size_t captured = 0;      // payload bytes at hand
  size_t payload_size = 0;  // payload bytes on the wire
};

// Reads data[0, len) as an IPv4 packet; wire_len is the whole packet's
// length as the kernel has it (len when the packet came whole).
ParseResult ParsePacket(const uint8_t* data, size_t len, size_t wire_len, PacketView* out);

}  // namespace kestrel::filter
