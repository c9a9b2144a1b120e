#include "filter/packet_view.h"

#include <netinet/in.h>

#include <cstring>

namespace kestrel::filter {
namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

ParseResult ParsePacket(const uint8_t* data, size_t len, size_t wire_len, PacketView* out) {
  *out = PacketView{};
  if (data == nullptr || len < 1) return ParseResult::kNotIpv4;
  if ((data[0] >> 4) != 4) return ParseResult::kNotIpv4;
  if (len < 20) return ParseResult::kMalformed;
  size_t ihl = (data[0] & 0x0f) * 4u;
  if (ihl < 20 || ihl > len) return ParseResult::kMalformed;
  size_t total = Be16(data + 2);
  if (wire_len < len) wire_len = len;
  if (total == 0) {
    total = wire_len;  // a large offloaded packet leaves the field 0
  } else if (total < ihl) {
    return ParseResult::kMalformed;
  }
  // Bytes at hand that belong to the packet (link layer padding excluded).
  size_t have = len < total ? len : total;
  uint16_t frag = Be16(data + 6);
  if ((frag & 0x3fff) != 0) return ParseResult::kFragment;  // more fragments, or an offset
  uint8_t protocol = data[9];
  if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) return ParseResult::kNotTcpOrUdp;
  const uint8_t* l4 = data + ihl;
  size_t l4_have = have - ihl;
  size_t l4_total = total - ihl;
  size_t header = 0;
  if (protocol == IPPROTO_TCP) {
    if (l4_have < 20) return ParseResult::kMalformed;
    header = (l4[12] >> 4) * 4u;
    if (header < 20 || header > l4_have) return ParseResult::kMalformed;
    out->tcp_flags = l4[13];
  } else {
    if (l4_have < 8) return ParseResult::kMalformed;
    header = 8;
    size_t udp_len = Be16(l4 + 4);
    // The UDP length may not exceed the IP packet; 0 only on large packets.
    if (udp_len != 0 && (udp_len < 8 || udp_len > l4_total)) return ParseResult::kMalformed;
    if (udp_len != 0) l4_total = udp_len;
    if (l4_have > l4_total) l4_have = l4_total;
  }
  out->protocol = protocol;
  std::memcpy(&out->src, data + 12, 4);
  std::memcpy(&out->dst, data + 16, 4);
  out->sport = Be16(l4);
  out->dport = Be16(l4 + 2);
  out->payload = l4 + header;
  out->captured = l4_have - header;
  out->payload_size = l4_total - header;
  return ParseResult::kOk;
}

}  // namespace kestrel::filter
