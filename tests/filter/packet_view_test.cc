// Parsing of queued IPv4 packets: well-formed TCP and UDP, packets cut by
// the queue's copy range, and malformed ones, as one table.
#include "filter/packet_view.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::filter {
namespace {

using Bytes = std::vector<uint8_t>;

// An IPv4 packet: ihl in 32-bit words, the transport header and payload.
Bytes Ipv4(uint8_t protocol, const Bytes& l4, int ihl_words = 5, int total = -1,
           uint16_t frag = 0) {
  // The header is ihl_words * 4 zero bytes, and byte 0 holds version 4 in the high nibble and the
  // IHL in the low one. For example, ihl_words 7 gives 0x47 and a 28-byte header with 8 option
  // bytes.
  Bytes p(static_cast<size_t>(ihl_words) * 4, 0);
  p[0] = static_cast<uint8_t>(0x40 | ihl_words);
  size_t len = p.size() + l4.size();
  // A negative total writes the real length. Explicit values build the inconsistent headers in the
  // table: 12 falls below the 20-byte header, 30 leaves only 10 bytes for a 20-byte TCP header,
  // and 0 is the offloaded case.
  uint16_t tot = total >= 0 ? static_cast<uint16_t>(total) : static_cast<uint16_t>(len);
  p[2] = static_cast<uint8_t>(tot >> 8);
  p[3] = static_cast<uint8_t>(tot);
  // Bytes 6 and 7 hold the IPv4 flags and fragment offset. 0x2000 sets the more-fragments bit, and
  // 0x0010 is an offset of 16 eight-byte units with no flag set.
  p[6] = static_cast<uint8_t>(frag >> 8);
  p[7] = static_cast<uint8_t>(frag);
  p[8] = 64;
  p[9] = protocol;
  const uint8_t src[4] = {10, 0, 0, 1}, dst[4] = {192, 0, 2, 7};
  std::copy(src, src + 4, p.begin() + 12);
  std::copy(dst, dst + 4, p.begin() + 16);
  p.insert(p.end(), l4.begin(), l4.end());
  return p;
}

// The ports are written big-endian, 0xc350 and 80. Byte 12 carries the data offset in its high
// nibble: 5 gives 0x50, and 8 gives a 32-byte header whose last 12 bytes are zero options. Flags
// 0x18 is PSH|ACK and 0x02 is SYN.
Bytes Tcp(const std::string& payload, uint8_t flags = 0x18, int doff_words = 5) {
  Bytes t(static_cast<size_t>(doff_words) * 4, 0);
  t[0] = 0xc3;  // 50000
  t[1] = 0x50;
  t[2] = 0;
  t[3] = 80;
  t[12] = static_cast<uint8_t>(doff_words << 4);
  t[13] = flags;
  t.insert(t.end(), payload.begin(), payload.end());
  return t;
}

// The UDP ports are 0x1388 and 53. The length field defaults to 8 plus the payload, so "query"
// gives 13. Explicit lengths build the too-short case (4) and the past-the-packet case (200,
// against 11 real bytes).
Bytes Udp(const std::string& payload, int length = -1) {
  Bytes u(8, 0);
  u[0] = 0x13;  // 5000
  u[1] = 0x88;
  u[2] = 0;
  u[3] = 53;
  uint16_t len =
      length >= 0 ? static_cast<uint16_t>(length) : static_cast<uint16_t>(8 + payload.size());
  u[4] = static_cast<uint8_t>(len >> 8);
  u[5] = static_cast<uint8_t>(len);
  u.insert(u.end(), payload.begin(), payload.end());
  return u;
}

// Cut keeps the first n bytes, as a queue copy range would, while the IP header still reports the
// full length.
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// Padded appends 0xee trailer bytes but leaves the IP total length at the unpadded size, so the
// trailer lies past what the header claims.
Bytes Padded(Bytes b, size_t n) {
  b.insert(b.end(), n, 0xee);
  return b;
}

TEST(PacketViewTest, Cases) {
  const std::string get = "GET / HTTP/1.1\r\n\r\n";  // 18 bytes
  const std::string big(3000, 'x');
  struct Case {
    const char* name;
    Bytes packet;
    // wire_len is passed as ParsePacket's third argument.
    size_t wire_len;  // 0: the packet's own length
    ParseResult result;
    uint8_t protocol;
    // captured counts payload bytes present in the buffer; payload_size is the payload length the
    // headers declare.
    size_t captured, payload_size;
  };
  // Worked numbers for the table. "cut by the copy range" is 20+20+3000 = 3040 bytes cut to 1120,
  // giving captured 1080 and payload_size 3000. "total length 0" takes its size from wire_len
  // instead: 70040 - 40 = 70000. "padding" keeps captured at 18, not 24. "ihl past the bytes"
  // claims a 60-byte header within 40 bytes. "tcp data offset past the bytes" claims a 60-byte TCP
  // header in a packet cut to 50.
  const std::vector<Case> cases = {
      {"tcp with payload", Ipv4(IPPROTO_TCP, Tcp(get)), 0, ParseResult::kOk, IPPROTO_TCP, 18, 18},
      {"tcp syn", Ipv4(IPPROTO_TCP, Tcp("", 0x02)), 0, ParseResult::kOk, IPPROTO_TCP, 0, 0},
      {"tcp with options", Ipv4(IPPROTO_TCP, Tcp(get, 0x18, 8)), 0, ParseResult::kOk, IPPROTO_TCP,
       18, 18},
      {"ip options", Ipv4(IPPROTO_TCP, Tcp(get), 7), 0, ParseResult::kOk, IPPROTO_TCP, 18, 18},
      {"udp", Ipv4(IPPROTO_UDP, Udp("query")), 0, ParseResult::kOk, IPPROTO_UDP, 5, 5},
      {"udp empty", Ipv4(IPPROTO_UDP, Udp("")), 0, ParseResult::kOk, IPPROTO_UDP, 0, 0},
      // The copy range cut the payload: the size comes from the IP header.
      {"cut by the copy range", Cut(Ipv4(IPPROTO_TCP, Tcp(big)), 1120), 0, ParseResult::kOk,
       IPPROTO_TCP, 1080, 3000},
      // Link layer padding after the packet is not payload.
      {"padding", Padded(Ipv4(IPPROTO_TCP, Tcp(get)), 6), 0, ParseResult::kOk, IPPROTO_TCP, 18, 18},
      {"udp padding", Padded(Ipv4(IPPROTO_UDP, Udp("ab")), 6), 0, ParseResult::kOk, IPPROTO_UDP, 2,
       2},
      // A large offloaded packet with total length 0: the kernel's length.
      {"total length 0", Cut(Ipv4(IPPROTO_TCP, Tcp(big), 5, 0), 1120), 70040, ParseResult::kOk,
       IPPROTO_TCP, 1080, 70000},
      {"ipv6", Bytes{0x60, 0, 0, 0, 0, 8, 6, 64}, 0, ParseResult::kNotIpv4, 0, 0, 0},
      {"empty", Bytes{}, 0, ParseResult::kNotIpv4, 0, 0, 0},
      {"icmp", Ipv4(IPPROTO_ICMP, Bytes(8, 0)), 0, ParseResult::kNotTcpOrUdp, 0, 0, 0},
      {"fragment", Ipv4(IPPROTO_TCP, Tcp(get), 5, -1, 0x2000), 0, ParseResult::kFragment, 0, 0, 0},
      {"later fragment", Ipv4(IPPROTO_UDP, Udp("x"), 5, -1, 0x0010), 0, ParseResult::kFragment, 0,
       0, 0},
      {"short ip header", Cut(Ipv4(IPPROTO_TCP, Tcp(get)), 12), 0, ParseResult::kMalformed, 0, 0,
       0},
      {"ihl below 5", Ipv4(IPPROTO_TCP, Tcp(get), 4), 0, ParseResult::kMalformed, 0, 0, 0},
      {"ihl past the bytes", Cut(Ipv4(IPPROTO_TCP, Tcp(get), 15), 40), 0, ParseResult::kMalformed,
       0, 0, 0},
      {"total below ihl", Ipv4(IPPROTO_TCP, Tcp(get), 5, 12), 0, ParseResult::kMalformed, 0, 0, 0},
      {"total cuts the tcp header", Ipv4(IPPROTO_TCP, Tcp(get), 5, 30), 0, ParseResult::kMalformed,
       0, 0, 0},
      {"tcp header cut", Cut(Ipv4(IPPROTO_TCP, Tcp(get)), 30), 0, ParseResult::kMalformed, 0, 0, 0},
      {"tcp data offset below 5", Ipv4(IPPROTO_TCP, Tcp(get, 0x18, 4)), 0, ParseResult::kMalformed,
       0, 0, 0},
      {"tcp data offset past the bytes", Cut(Ipv4(IPPROTO_TCP, Tcp("", 0x18, 15)), 50), 0,
       ParseResult::kMalformed, 0, 0, 0},
      {"udp header cut", Cut(Ipv4(IPPROTO_UDP, Udp("x")), 24), 0, ParseResult::kMalformed, 0, 0, 0},
      {"udp length below 8", Ipv4(IPPROTO_UDP, Udp("abc", 4)), 0, ParseResult::kMalformed, 0, 0, 0},
      {"udp length past the packet", Ipv4(IPPROTO_UDP, Udp("abc", 200)), 0, ParseResult::kMalformed,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketView v;
    // A zero wire_len falls back to the buffer size, which is how every case without an offload
    // length runs.
    size_t wire = c.wire_len != 0 ? c.wire_len : c.packet.size();
    ParseResult r = ParsePacket(c.packet.data(), c.packet.size(), wire, &v);
    ASSERT_EQ(r, c.result);
    // Refused packets have their result code checked only; no view field is read for them.
    if (r != ParseResult::kOk) continue;
    EXPECT_EQ(v.protocol, c.protocol);
    EXPECT_EQ(v.captured, c.captured);
    EXPECT_EQ(v.payload_size, c.payload_size);
    // The payload lies inside the bytes at hand.
    EXPECT_GE(v.payload, c.packet.data());
    // This holds for truncated packets too, where captured is smaller than payload_size.
    EXPECT_LE(v.payload + v.captured, c.packet.data() + c.packet.size());
    // Addresses come back in network byte order, hence the htonl on both expected values.
    EXPECT_EQ(v.src, htonl(0x0a000001u));
    EXPECT_EQ(v.dst, htonl(0xc0000207u));
    // Ports come back in host order, matching the numbers the builders wrote big-endian.
    EXPECT_EQ(v.sport, c.protocol == IPPROTO_TCP ? 50000 : 5000);
    EXPECT_EQ(v.dport, c.protocol == IPPROTO_TCP ? 80 : 53);
  }
}

// Every prefix of a packet, and every byte of it changed, parses or is
// refused without reading past the bytes given (the sanitizer builds see
// any read outside).
TEST(PacketViewTest, EveryPrefixAndEveryByteIsSafe) {
  // Two packets are probed: TCP with a 24-byte IP header (4 option bytes) and plain UDP.
  for (const Bytes& whole :
       {Ipv4(IPPROTO_TCP, Tcp("GET / HTTP/1.1\r\n\r\n"), 6), Ipv4(IPPROTO_UDP, Udp("query"))}) {
    // n runs from 0 through the full size, so the empty buffer is included. Each prefix is copied
    // into its own vector so its end is the allocation's end.
    for (size_t n = 0; n <= whole.size(); ++n) {
      // The cast to long gives the iterator a signed offset.
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
      PacketView v;
      if (ParsePacket(cut.data(), cut.size(), cut.size(), &v) == ParseResult::kOk) {
        EXPECT_LE(v.payload + v.captured, cut.data() + cut.size());
      }
    }
    for (size_t i = 0; i < whole.size(); ++i) {
      for (int value : {0x00, 0x0f, 0x45, 0x4f, 0xff}) {
        Bytes changed = whole;
        changed[i] = static_cast<uint8_t>(value);
        PacketView v;
        if (ParsePacket(changed.data(), changed.size(), changed.size(), &v) == ParseResult::kOk) {
          EXPECT_LE(v.payload + v.captured, changed.data() + changed.size());
          // A changed length field may shrink the declared payload, but the bytes counted as
          // present must never exceed it.
          EXPECT_LE(v.captured, v.payload_size);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::filter
