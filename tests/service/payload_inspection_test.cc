// The payload readers on real captured payloads (tests/data/payloads, see its
// README) and hand-made edge cases, as one table.
#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/names.h"
#include "service/payload/dns_message.h"
#include "service/payload/ftp_command.h"
#include "service/payload/host_name_cache.h"
#include "service/payload/http_request.h"
#include "service/payload/tls_client_hello.h"
#include "tests/test_util.h"

namespace kestrel::service {
namespace {

// Picks which reader a table row is passed to and how its result is checked.
enum class Reader { kRequest, kDnsQuery, kDnsAnswer, kFtp };

// The port is preset to this value, and it is also what a row expects when the request carries no
// port, so a reader that leaves the port alone passes.
constexpr int32_t kUntouched = -7;
// ParseRequest is given this as the server's address and caches the host it finds under it.
constexpr char kHostAddress[] = "198.51.100.7";

// A row of the table. A null name means the reader must find nothing. Trailing fields keep their
// defaults unless a row sets them.
struct Case {
  const char* title;
  Reader reader;
  std::string payload;              // the bytes, or "file:NAME" for a fixture
  std::optional<std::string> name;  // host, query name, learnt name or file name
  std::string path = "";
  int32_t port = kUntouched;
  int32_t tls = 0;
  const char* learnt_address = nullptr;  // kDnsAnswer: the address learnt
};

// rfind with position 0 only matches at the start, which makes it a prefix test for "file:".
std::string Bytes(const std::string& payload) {
  if (payload.rfind("file:", 0) == 0) {
    return kestrel::testing::ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/" +
                                      payload.substr(5));
  }
  return payload;
}

// Builds a DNS header of six big-endian 16-bit words: the id 0x1234, the flags, the question
// count, the answer count, and the authority and additional counts left at zero. The body follows
// it. For example, 0x0100 sets only recursion desired, 0x8180 is a response with recursion desired
// and available, and a low nibble such as 3 is an error code.
std::string Dns(uint16_t flags, uint16_t qd, uint16_t an, const std::string& body) {
  std::string h(12, '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    h[at] = static_cast<char>(v >> 8);
    h[at + 1] = static_cast<char>(v & 0xff);
  };
  put16(0, 0x1234);
  put16(2, flags);
  put16(4, qd);
  put16(6, an);
  return h + body;
}

// A ClientHello as a client would send it, in one record, naming `name`
// in its server_name extension (no extension when name is null).
std::string ClientHello(const char* name) {
  // Writes v as two big-endian bytes, the form of every TLS length used here.
  auto be16 = [](size_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  std::string extensions;
  if (name != nullptr) {
    std::string n(name);
    // A server_name entry is the name type 0, the name's 2-byte length and the name. The list and
    // the extension (type 0) each add their own 2-byte length in front.
    std::string entry = std::string(1, '\0') + be16(n.size()) + n;
    std::string list = be16(entry.size()) + entry;
    extensions = be16(0) + be16(list.size()) + list;
  }
  // The ClientHello body: version 3.3, 32 bytes of random, an empty session id, a 2-byte list
  // holding one cipher suite, one compression method, and the extensions with their length.
  std::string body = std::string("\x03\x03", 2) + std::string(32, 'r') + std::string(1, '\0') +
                     be16(2) + std::string("\x13\x01", 2) + std::string("\x01\x00", 2) +
                     be16(extensions.size()) + extensions;
  // Handshake type 1 is ClientHello. Its length takes 3 bytes, and the top byte is left zero
  // because the body is short.
  std::string message = std::string(1, '\x01') + std::string(1, '\0') + be16(body.size()) + body;
  // The record header is content type 22 (handshake), version 3.1 and a 2-byte length. The whole
  // hello therefore fits in one record.
  return std::string("\x16\x03\x01", 3) + be16(message.size()) + message;
}

// The length must be given because the text holds zero bytes. The 22 bytes are the labels 3+1, 7+1
// and 4+1 with the root zero, 18 bytes of name, then 2 bytes each of type and class.
const std::string kWwwQuestion(
    "\x03www\x07"
    "example\x04test\x00\x00\x01\x00\x01",
    22);

// The question above and an answer for it: www.example.test A 192.0.2.11.
const std::string kWwwAnswer =
    kWwwQuestion +
    std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\xC0\x00\x02\x0b", 16);

std::vector<Case> Cases() {
  // Both strings are longer than 255 characters, so the rows that use them show the host and the
  // path being cut to their first 255.
  const std::string long_host(300, 'h');
  const std::string long_path = "/" + std::string(400, 'p');
  return {
      // Real clients.
      {"curl GET", Reader::kRequest, "file:http-get-curl.bin", "www.example.test", "/a/b.html"},
      {"curl POST", Reader::kRequest, "file:http-post-curl.bin", "127.0.0.1", "/form", 8089},
      {"wget GET", Reader::kRequest, "file:http-get-wget.bin", "127.0.0.1", "/index.html", 8089},
      {"curl through a proxy", Reader::kRequest, "file:http-get-proxy-curl.bin", "www.example.test",
       "/x?y=1", 8080},
      {"an HTTP response is no request", Reader::kRequest, "file:http-response.bin", std::nullopt},
      {"curl ClientHello", Reader::kRequest, "file:tls-hello-curl.bin", "www.example.test", "/",
       kUntouched, 1},
      {"openssl ClientHello", Reader::kRequest, "file:tls-hello-openssl.bin", "mail.example.test",
       "/", kUntouched, 1},
      {"a ServerHello names nothing", Reader::kRequest, "file:tls-server-hello.bin", std::nullopt},
      // The record length 0x0144 read after lower-casing would be 0x0164.
      {"openssl ClientHello whose record length has a capital low byte", Reader::kRequest,
       "file:tls-hello-openssl-length-44.bin", "login.mail.example.test", "/", kUntouched, 1},
      {"openssl ClientHello naming a host in mixed case", Reader::kRequest,
       "file:tls-hello-openssl-mixed-case.bin", "www.example.test", "/", kUntouched, 1},
      {"the first 1000 bytes of a 1298-byte ClientHello", Reader::kRequest,
       "file:tls-hello-openssl-large.bin", "www.example.test", "/", kUntouched, 1},
      {"a ClientHello split into records of 512 bytes", Reader::kRequest,
       "file:tls-hello-openssl-split.bin", "www.example.test", "/", kUntouched, 1},
      {"dig query", Reader::kDnsQuery, "file:dns-query-dig.bin", "www.example.test"},
      {"dig query with AD set (0x0120)", Reader::kDnsQuery, "file:dns-query-dig-ad.bin",
       "www.example.test"},
      {"dig query in mixed case, as sent", Reader::kDnsQuery, "file:dns-query-dig-mixed-case.bin",
       "WWW.Example.TEST"},
      {"query for an alias", Reader::kDnsQuery, "file:dns-query-cname.bin", "alias.example.test"},
      {"recursive answer teaches the cache", Reader::kDnsAnswer, "file:dns-answer-recursive.bin",
       "www.example.test", "", kUntouched, 0, "192.0.2.10"},
      {"authoritative answer (0x8580) teaches the cache", Reader::kDnsAnswer,
       "file:dns-answer-authoritative.bin", "www.example.test", "", kUntouched, 0, "192.0.2.10"},
      {"answer in mixed case is learnt in lower case", Reader::kDnsAnswer,
       "file:dns-answer-mixed-case.bin", "www.example.test", "", kUntouched, 0, "192.0.2.10"},
      {"answer starting with a CNAME teaches nothing", Reader::kDnsAnswer,
       "file:dns-answer-cname-recursive.bin", std::nullopt},
      {"authoritative answer starting with a CNAME teaches nothing", Reader::kDnsAnswer,
       "file:dns-answer-cname-authoritative.bin", std::nullopt},
      {"curl RETR", Reader::kFtp, "file:ftp-retr-curl.bin", "report.txt"},
      {"curl STOR", Reader::kFtp, "file:ftp-stor-curl.bin", "upload.txt"},
      {"vsftpd 257", Reader::kFtp, "file:ftp-257-vsftpd.bin", "/"},

      // Hand-made, from the rules of the readers.
      {"Host with a port", Reader::kRequest, "GET / HTTP/1.1\r\nHost: n.test:8080\r\n\r\n",
       "n.test", "/", 8080},
      // "http/" always brings a slash, so only an address after it can lack one.
      {"proxy form without a slash after the authority", Reader::kRequest,
       "GET HTTP/1.0 x\r\nProxy-Connection: a://n.test:8080\r\n\r\n", std::nullopt},
      {"proxy form without a scheme", Reader::kRequest,
       "GET n.test/x HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", std::nullopt},
      {"PUT is not read", Reader::kRequest, "PUT /x HTTP/1.1\r\nHost: n.test\r\n\r\n",
       std::nullopt},
      {"Host without the space", Reader::kRequest, "GET /x HTTP/1.1\r\nHost:n.test\r\n\r\n",
       std::nullopt},
      {"GET without an HTTP version", Reader::kRequest, "GET /x\r\nHost: n.test\r\n\r\n",
       std::nullopt},
      {"Host without a line end", Reader::kRequest, "GET /x HTTP/1.1\r\nHost: n.test",
       std::nullopt},
      {"upper case is read in lower case", Reader::kRequest,
       "GET /A/B HTTP/1.1\r\nHOST: WWW.N.TEST\r\n\r\n", "www.n.test", "/a/b"},
      {"a zero byte hides the rest", Reader::kRequest,
       std::string("GET /x HTTP/1.1\r\n\0Host: n.test\r\n\r\n", 33), std::nullopt},
      {"long host is cut to 255", Reader::kRequest,
       "GET / HTTP/1.1\r\nHost: " + long_host + "\r\n\r\n", long_host.substr(0, 255), "/"},
      {"long path is cut to 255", Reader::kRequest,
       "GET " + long_path + " HTTP/1.1\r\nHost: n.test\r\n\r\n", "n.test",
       long_path.substr(0, 255)},
      {"POST path starts after the method", Reader::kRequest,
       "POST /form HTTP/1.1\r\nHost: n.test\r\n\r\n", "n.test", "/form"},
      {"Host with an IPv6 literal and a port", Reader::kRequest,
       "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "[::1]", "/", 8080},
      {"Host with an IPv6 literal", Reader::kRequest,
       "GET /x HTTP/1.1\r\nHost: [2001:DB8::1]\r\n\r\n", "[2001:db8::1]", "/x"},
      {"Host with an unclosed IPv6 literal", Reader::kRequest,
       "GET /x HTTP/1.1\r\nHost: [2001:db8::1:8080\r\n\r\n", std::nullopt},
      {"proxy form with an IPv6 literal", Reader::kRequest,
       "GET http://[2001:db8::1]:8080/x HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\n",
       "[2001:db8::1]", "/x", 8080},
      {"proxy form without a path", Reader::kRequest,
       "GET http://n.test HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\n", "n.test", "/"},
      {"proxy form with a port and without a path", Reader::kRequest,
       "GET http://n.test:8080 HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\n", "n.test", "/",
       8080},
      {"the highest port", Reader::kRequest, "GET / HTTP/1.1\r\nHost: n.test:65535\r\n\r\n",
       "n.test", "/", 65535},
      {"port 0", Reader::kRequest, "GET / HTTP/1.1\r\nHost: n.test:0\r\n\r\n", "n.test", "/", 0},
      {"a port above 65535 is no port", Reader::kRequest,
       "GET / HTTP/1.1\r\nHost: n.test:65536\r\n\r\n", "n.test", "/"},
      {"a negative port is no port", Reader::kRequest, "GET / HTTP/1.1\r\nHost: n.test:-80\r\n\r\n",
       "n.test", "/"},
      {"a port above 65535 in the proxy form is no port", Reader::kRequest,
       "GET http://n.test:99999/x HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", "n.test", "/x"},
      {"an empty Host is no name", Reader::kRequest, "GET / HTTP/1.1\r\nHost: \r\n\r\n",
       std::nullopt},
      {"a Host of only a port is no name", Reader::kRequest, "GET / HTTP/1.1\r\nHost: :80\r\n\r\n",
       std::nullopt},
      {"an empty authority is no name", Reader::kRequest,
       "GET http:///x HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", std::nullopt},
      {"a ClientHello naming a host", Reader::kRequest, ClientHello("N.Test"), "n.test", "/",
       kUntouched, 1},
      {"a ClientHello with an empty server name", Reader::kRequest, ClientHello(""), std::nullopt},
      {"a ClientHello without a server name", Reader::kRequest, ClientHello(nullptr), std::nullopt},
      {"query with flags 0", Reader::kDnsQuery, Dns(0x0000, 1, 0, kWwwQuestion), std::nullopt},
      {"query with authentic data and checking disabled", Reader::kDnsQuery,
       Dns(0x0130, 1, 0, kWwwQuestion), "www.example.test"},
      {"query with the authoritative bit", Reader::kDnsQuery, Dns(0x0500, 1, 0, kWwwQuestion),
       "www.example.test"},
      {"inverse query", Reader::kDnsQuery, Dns(0x0900, 1, 0, kWwwQuestion), std::nullopt},
      {"a response is no query", Reader::kDnsQuery, Dns(0x8100, 1, 0, kWwwQuestion), std::nullopt},
      {"query with recursion available", Reader::kDnsQuery, Dns(0x0180, 1, 0, kWwwQuestion),
       std::nullopt},
      {"query with an error code", Reader::kDnsQuery, Dns(0x0101, 1, 0, kWwwQuestion),
       std::nullopt},
      {"query without questions", Reader::kDnsQuery, Dns(0x0100, 0, 0, ""), std::nullopt},
      {"query shorter than its header", Reader::kDnsQuery, std::string("\x12\x34\x01\x00", 4),
       std::nullopt},
      {"query name pointing at itself is no name", Reader::kDnsQuery,
       Dns(0x0100, 1, 0, std::string("\xC0\x0C\x00\x01\x00\x01", 6)), std::nullopt},
      {"query name whose label is a zero byte is no name", Reader::kDnsQuery,
       Dns(0x0100, 1, 0, std::string("\x01\x00\x00\x00\x01\x00\x01", 7)), std::nullopt},
      // The name is a text: what follows a zero byte in a label is dropped.
      {"a zero byte in a label ends the label's text", Reader::kDnsQuery,
       Dns(0x0100, 1, 0, std::string("\x03w\x00w\x04test\x00\x00\x01\x00\x01", 15)), "w.test"},
      {"query name whose first label overruns the message is no name", Reader::kDnsQuery,
       Dns(0x0100, 1, 0,
           std::string("\x3F"
                       "abc",
                       4)),
       std::nullopt},
      // Labels of 63, 63, 63 and 62 bytes reach the limit of 255; the next
      // label is not read, the dot before it is written.
      {"query name cut at 255 ends with its dot", Reader::kDnsQuery,
       Dns(0x0100, 1, 0,
           "\x3f" + std::string(63, 'a') + "\x3f" + std::string(63, 'b') + "\x3f" +
               std::string(63, 'c') + "\x3e" + std::string(62, 'd') + "\x01x" +
               std::string("\x00\x00\x01\x00\x01", 5)),
       std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(62, 'd') + "."},
      {"query name with a label then a pointer", Reader::kDnsQuery,
       Dns(0x0100, 1, 0, std::string("\x03www\xC0\x0C\x00\x01", 8)), "www."},
      {"query name running past the message", Reader::kDnsQuery,
       Dns(0x0100, 1, 0,
           std::string("\x03www\x3F"
                       "abc",
                       8)),
       "www."},
      {"answer whose address is cut off", Reader::kDnsAnswer,
       Dns(0x8180, 1, 1,
           kWwwQuestion +
               std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\xC0\x00", 14)),
       std::nullopt},
      // The name decodes to nothing and its length stays 0, so the record is
      // read from the pointer's bytes and holds no address record.
      {"answer with a pointer past 255", Reader::kDnsAnswer,
       Dns(0x8180, 1, 1,
           kWwwQuestion + std::string("\xC1\x00\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\xC0\x00"
                                      "\x02\x0b",
                                      16)),
       std::nullopt},
      {"answer with more questions than bytes", Reader::kDnsAnswer,
       Dns(0x8180, 65535, 1, kWwwQuestion), std::nullopt},
      {"answer whose name points at itself teaches nothing", Reader::kDnsAnswer,
       Dns(0x8180, 1, 1,
           kWwwQuestion +
               std::string("\xC0\x22\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\xC0\x00\x02\x0b", 16)),
       std::nullopt},
      {"answer with authentic data", Reader::kDnsAnswer, Dns(0x81a0, 1, 1, kWwwAnswer),
       "www.example.test", "", kUntouched, 0, "192.0.2.11"},
      {"answer with checking disabled and the authoritative bit", Reader::kDnsAnswer,
       Dns(0x8590, 1, 1, kWwwAnswer), "www.example.test", "", kUntouched, 0, "192.0.2.11"},
      {"answer with an error code", Reader::kDnsAnswer, Dns(0x8183, 1, 1, kWwwAnswer),
       std::nullopt},
      {"answer without recursion available", Reader::kDnsAnswer, Dns(0x8100, 1, 1, kWwwAnswer),
       std::nullopt},
      {"answer without recursion desired", Reader::kDnsAnswer, Dns(0x8080, 1, 1, kWwwAnswer),
       std::nullopt},
      {"a query is no answer", Reader::kDnsAnswer, Dns(0x0180, 1, 1, kWwwAnswer), std::nullopt},
      {"answer to another opcode", Reader::kDnsAnswer, Dns(0x8980, 1, 1, kWwwAnswer), std::nullopt},
      {"RETR in mixed case", Reader::kFtp, "ReTr a b.txt\r\n", "a b.txt"},
      {"RETR without a line end", Reader::kFtp, "RETR a.txt", std::nullopt},
      {"257 without a closing quote", Reader::kFtp, "257 \"/pub is current", std::nullopt},
      {"LIST names no file", Reader::kFtp, "LIST\r\n", std::nullopt},
      {"257 needs its space", Reader::kFtp, "257\"/\"\r\n", std::nullopt},
  };
}

TEST(PayloadInspectionTest, RealAndHandMadeCases) {
  const uint32_t host_address = platform::InetAddr(kHostAddress);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.title);
    // An empty payload would test nothing, so a fixture read as empty stops the row.
    std::string bytes = Bytes(c.payload);
    ASSERT_FALSE(bytes.empty());
    // The call's copy: at most 1000 bytes, zero-terminated, in 1500 bytes.
    std::vector<char> copy(1500, '\0');
    // Bytes past `size` stay zero, so text readers find a terminator right after the copied bytes,
    // as they would in the service's buffer.
    size_t size = std::min(bytes.size(), kMaxPayloadCopy);
    std::memcpy(copy.data(), bytes.data(), size);
    HostNameCache cache;
    switch (c.reader) {
      case Reader::kRequest: {
        char host[kHostSize] = {};
        char path[kPathSize] = {};
        int32_t port = kUntouched;
        // tls starts at 99, which no row expects, so each row proves that ParseRequest wrote 0 or
        // 1.
        int32_t tls = 99;
        int found = ParseRequest(copy.data(), size, host, path, &port, &tls, host_address, &cache);
        // ParseRequest returns 1 when it finds a host and 0 otherwise.
        EXPECT_EQ(found, c.name ? 1 : 0);
        EXPECT_EQ(tls, c.tls);
        if (!c.name) {
          // A request that names nothing must leave the cache empty at the server's address.
          EXPECT_EQ(cache.get(host_address), nullptr);
          break;
        }
        EXPECT_EQ(host, *c.name);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(port, c.port);
        const char* cached = cache.get(host_address);
        // A found host is also cached under the server's address. "(nothing)" keeps the comparison
        // a string comparison when get returns nullptr.
        EXPECT_EQ(cached != nullptr ? cached : "(nothing)", *c.name);
        break;
      }
      case Reader::kDnsQuery: {
        char name[kDnsQueryNameSize];
        // The buffer is filled with 'x' rather than zeros, so the comparison can only pass if the
        // decoder wrote its own terminator.
        std::memset(name, 'x', sizeof name);
        bool found = DecodeDnsQuery(reinterpret_cast<uint8_t*>(copy.data()), size, name);
        EXPECT_EQ(found, c.name.has_value());
        if (c.name) {
          EXPECT_EQ(name, *c.name);
        }
        break;
      }
      case Reader::kDnsAnswer: {
        // The answer's name is learnt under the address its address record gives, not under
        // kHostAddress.
        LearnFromDnsAnswer(reinterpret_cast<uint8_t*>(copy.data()), size, &cache);
        if (c.learnt_address == nullptr) {
          // Nothing at any address the payloads mention.
          EXPECT_EQ(cache.get(platform::InetAddr("192.0.2.10")), nullptr);
          EXPECT_EQ(cache.get(platform::InetAddr("192.0.2.11")), nullptr);
        } else {
          const char* got = cache.get(platform::InetAddr(c.learnt_address));
          EXPECT_EQ(got != nullptr ? got : "(nothing)", *c.name);
        }
        break;
      }
      case Reader::kFtp: {
        std::string_view name;
        // The returned view points into the copy, which stays alive until the comparison.
        bool found = ReadFtpFileName(copy.data(), size, &name);
        EXPECT_EQ(found, c.name.has_value());
        if (c.name) {
          EXPECT_EQ(name, *c.name);
        }
        break;
      }
    }
  }
}

TEST(PayloadInspectionTest, DnsHeaderWordsAreLeftInHostOrder) {
  std::string bytes = Bytes("file:dns-query-dig.bin");
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  char name[kDnsQueryNameSize];
  ASSERT_TRUE(DecodeDnsQuery(copy.data(), copy.size(), name));
  uint16_t flags;
  // The flags word is read in native order after decoding. On a little-endian host the wire bytes
  // 0x01 0x00 would read as 0x0001 unless the decoder had converted the header in place.
  std::memcpy(&flags, copy.data() + 2, 2);
  EXPECT_EQ(flags, 0x0100) << "later steps of the call read the converted words";
}

// Each prefix of real hellos (one record of 512 bytes; the start of one of
// 1298 bytes; records of 512 bytes), in an exact-size heap copy so that
// AddressSanitizer sees any read past it: the name is read from every
// prefix that holds all of it, and from no shorter one.
TEST(PayloadInspectionTest, EveryPrefixOfARealClientHelloIsReadSafely) {
  for (const char* file : {"file:tls-hello-curl.bin", "file:tls-hello-openssl-large.bin",
                           "file:tls-hello-openssl-split.bin"}) {
    SCOPED_TRACE(file);
    std::string hello = Bytes(file);
    size_t name_end = hello.find("www.example.test");
    ASSERT_NE(name_end, std::string::npos);
    // name_end is the offset just past the name's last byte. Every prefix of at least that many
    // bytes must yield the name.
    name_end += std::strlen("www.example.test");
    // n runs up to the full size inclusive. Each prefix is copied into a vector of exactly n
    // bytes, so a read past the end falls outside the allocation.
    for (size_t n = 0; n <= hello.size(); ++n) {
      std::vector<uint8_t> cut(hello.begin(), hello.begin() + static_cast<ptrdiff_t>(n));
      ServerName sni;
      bool found = ParseTlsClientHello(cut.data(), cut.size(), &sni);
      ASSERT_EQ(found, n >= name_end) << n;
      if (found) {
        ASSERT_EQ(sni.name, "www.example.test") << n;
      }
    }
  }
  ServerName sni;
  // An SSL 2 hello.
  const uint8_t ssl2[] = {0x80, 0x2e, 0x01, 0x00, 0x02, 0x00};
  EXPECT_FALSE(ParseTlsClientHello(ssl2, sizeof ssl2, &sni));
  // A record longer than the bytes at hand still names its host.
  std::string hello = Bytes("file:tls-hello-curl.bin");
  std::string longer = hello;
  // Byte 3 is the high byte of the record length. 0xff there claims far more bytes than the file
  // holds, and the name, which is present, must still be found.
  longer[3] = static_cast<char>(0xff);
  EXPECT_TRUE(
      ParseTlsClientHello(reinterpret_cast<const uint8_t*>(longer.data()), longer.size(), &sni));
  // Lengths that contradict each other are refused even when the name is at
  // hand: a server name list longer than its extension.
  std::string damaged = hello;
  // Before the name come the list's 2-byte length, the name type and the name's 2-byte length, so
  // the list length starts 5 bytes before the name.
  size_t list_len_at = damaged.find("www.example.test") - 5;
  // 0xffff makes the server name list longer than the extension that holds it.
  damaged[list_len_at] = static_cast<char>(0xff);
  damaged[list_len_at + 1] = static_cast<char>(0xff);
  EXPECT_FALSE(
      ParseTlsClientHello(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), &sni));
}

// The handshake of a real hello put into two and three records at every
// split point, as a client that splits it sends them: the name is read
// whichever record holds it, also when it straddles two. A record of
// another type between them ends the hello at that record.
TEST(PayloadInspectionTest, AClientHelloSplitIntoRecordsIsJoined) {
  const std::string hello = Bytes("file:tls-hello-openssl.bin");
  // The first 5 bytes are the original record header; only the handshake message behind it is
  // split and re-wrapped.
  const std::string message = hello.substr(5);
  // Wraps a body in a record header: the type, version 3.1 and a big-endian 2-byte length.
  auto record = [](uint8_t type, std::string_view body) {
    std::string r = {static_cast<char>(type), '\x03', '\x01', static_cast<char>(body.size() >> 8),
                     static_cast<char>(body.size() & 0xff)};
    return r + std::string(body);
  };
  size_t name_end = message.find("mail.example.test") + std::strlen("mail.example.test");
  // Every k from 1 to size - 1 leaves both parts of the two-record split non-empty.
  for (size_t k = 1; k < message.size(); ++k) {
    std::string two = record(22, std::string_view(message).substr(0, k)) +
                      record(22, std::string_view(message).substr(k));
    // The first part is split again at k / 2. For k = 1 this gives records of 0 bytes, 1 byte and
    // the rest, so an empty leading record is covered too.
    std::string three = record(22, std::string_view(message).substr(0, k / 2)) +
                        record(22, std::string_view(message).substr(k / 2, k - k / 2)) +
                        record(22, std::string_view(message).substr(k));
    // Type 23 is application data; the hello ends at that record, so only its first k bytes count.
    std::string interrupted = record(22, std::string_view(message).substr(0, k)) +
                              record(23, std::string_view(message).substr(k));
    for (const std::string* bytes : {&two, &three, &interrupted}) {
      std::vector<uint8_t> exact(bytes->begin(), bytes->end());
      ServerName sni;
      bool found = ParseTlsClientHello(exact.data(), exact.size(), &sni);
      // Two or three handshake records always yield the name. The interrupted form yields it only
      // when the name ends within the first k bytes of the message.
      bool expected = bytes != &interrupted || k >= name_end;
      ASSERT_EQ(found, expected) << k;
      if (found) {
        ASSERT_EQ(sni.name, "mail.example.test") << k;
      }
    }
  }
}

// A name that decodes to nothing, or an empty server name, never replaces
// the name an address has.
TEST(PayloadInspectionTest, AnEmptyNameNeverReplacesAName) {
  const uint32_t address = platform::InetAddr("192.0.2.11");
  HostNameCache cache;
  cache.put(address, "real.test");
  // An empty server name: ParseRequest must return 0 and leave real.test in place.
  std::string hello = ClientHello("");
  std::vector<char> copy(hello.begin(), hello.end());
  // The zero byte ends the text for the reader, while the size passed leaves it out.
  copy.push_back('\0');
  char host[kHostSize] = {}, path[kPathSize] = {};
  int32_t port = kUntouched, tls = 0;
  EXPECT_EQ(ParseRequest(copy.data(), hello.size(), host, path, &port, &tls, address, &cache), 0);
  // The pointer 0xC022 points to offset 34, the 12-byte header plus the 22-byte question, which is
  // the pointer's own place. The name therefore decodes to nothing. The record's address is the
  // one holding real.test, so learning from it would replace that name.
  std::string answer = Dns(0x8180, 1, 1,
                           kWwwQuestion + std::string("\xC0\x22\x00\x01\x00\x01\x00\x00\x00\x10"
                                                      "\x00\x04\xC0\x00\x02\x0b",
                                                      16));
  std::vector<uint8_t> bytes(answer.begin(), answer.end());
  LearnFromDnsAnswer(bytes.data(), bytes.size(), &cache);
  EXPECT_STREQ(cache.get(address), "real.test");
}

// The service's address fields are IPv4 texts; any other text converts to
// the value of no address, which is never cached nor found, so IPv6 hosts
// do not share one entry.
TEST(PayloadInspectionTest, AnAddressThatIsNotIPv4IsNotCached) {
  HostNameCache cache;
  // All three texts convert to the no-address value. The request is still read and returns 1, but
  // nothing is cached for it.
  for (const char* text : {"2001:db8::1", "::1", "not an address"}) {
    std::string request = "GET / HTTP/1.1\r\nHost: v6.test\r\n\r\n";
    std::vector<char> copy(request.begin(), request.end());
    copy.push_back('\0');
    char host[kHostSize] = {}, path[kPathSize] = {};
    int32_t port = kUntouched, tls = 0;
    EXPECT_EQ(ParseRequest(copy.data(), request.size(), host, path, &port, &tls,
                           platform::InetAddr(text), &cache),
              1);
  }
  EXPECT_EQ(cache.get(platform::InetAddr("::1")), nullptr);
  EXPECT_EQ(cache.get(platform::kInaddrNone), nullptr);
  // An address record of 255.255.255.255 teaches nothing either.
  std::string answer = Dns(0x8180, 1, 1,
                           kWwwQuestion + std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x10"
                                                      "\x00\x04\xFF\xFF\xFF\xFF",
                                                      16));
  std::vector<uint8_t> bytes(answer.begin(), answer.end());
  LearnFromDnsAnswer(bytes.data(), bytes.size(), &cache);
  EXPECT_EQ(cache.get(platform::InetAddr("255.255.255.255")), nullptr);
  // No put in this test stored a name, neither the three requests nor the answer.
  EXPECT_EQ(cache.name_count(), 0u);
}

TEST(PayloadInspectionTest, LongDnsNamesNeverOverrunTheirBuffers) {
  // 6 labels of 63 bytes: 384 bytes of name for a 256-byte answer buffer.
  std::string labels;
  // Each label is the length byte 63 followed by 63 copies of one letter, a different letter for
  // each label.
  for (int i = 0; i < 6; ++i) labels += std::string(1, '\x3f') + std::string(63, 'a' + i);
  // With no question and one answer, the answer's name starts right after the header, at offset
  // 12, which is the offset passed to DecodeDnsName.
  std::string msg = Dns(0x8180, 0, 1,
                        labels + std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x0a"
                                             "\x00\x00\x01",
                                             15));
  std::vector<uint8_t> copy(msg.begin(), msg.end());
  char out[kDnsAnswerNameSize] = {};
  size_t counter = 0;
  DecodeDnsName(copy.data(), copy.size(), 12, out, sizeof out, &counter);
  // The output is filled up to its last byte and still terminated, although the name is longer
  // than the buffer.
  EXPECT_EQ(std::strlen(out), kDnsAnswerNameSize - 1);
  EXPECT_GE(counter, 255u) << "decoding stops once the counter reaches 255";
}

}  // namespace
}  // namespace kestrel::service
