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

enum class Reader { kRequest, kDnsQuery, kDnsAnswer, kFtp };

constexpr int32_t kUntouched = -7;
constexpr char kHostAddress[] = "198.51.100.7";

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

std::string Bytes(const std::string& payload) {
  if (payload.rfind("file:", 0) == 0) {
    return kestrel::testing::ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/" +
                                      payload.substr(5));
  }
  return payload;
}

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

const std::string kWwwQuestion(
    "\x03www\x07"
    "example\x04test\x00\x00\x01\x00\x01",
    22);

std::vector<Case> Cases() {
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
      {"dig query", Reader::kDnsQuery, "file:dns-query-dig.bin", "www.example.test"},
      {"dig query with AD set is not standard", Reader::kDnsQuery, "file:dns-query-dig-ad.bin",
       std::nullopt},
      {"query for an alias", Reader::kDnsQuery, "file:dns-query-cname.bin", "alias.example.test"},
      {"recursive answer teaches the cache", Reader::kDnsAnswer, "file:dns-answer-recursive.bin",
       "www.example.test", "", kUntouched, 0, "192.0.2.10"},
      {"authoritative answer (0x8580) teaches nothing", Reader::kDnsAnswer,
       "file:dns-answer-authoritative.bin", std::nullopt},
      {"answer starting with a CNAME teaches nothing", Reader::kDnsAnswer,
       "file:dns-answer-cname-recursive.bin", std::nullopt},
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
      {"query with flags 0", Reader::kDnsQuery, Dns(0x0000, 1, 0, kWwwQuestion), std::nullopt},
      {"query without questions", Reader::kDnsQuery, Dns(0x0100, 0, 0, ""), std::nullopt},
      {"query shorter than its header", Reader::kDnsQuery, std::string("\x12\x34\x01\x00", 4),
       std::nullopt},
      {"query name pointing at itself", Reader::kDnsQuery,
       Dns(0x0100, 1, 0, std::string("\xC0\x0C\x00\x01\x00\x01", 6)), ""},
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
    std::string bytes = Bytes(c.payload);
    ASSERT_FALSE(bytes.empty());
    // The call's copy: at most 1000 bytes, zero-terminated, in 1500 bytes.
    std::vector<char> copy(1500, '\0');
    size_t size = std::min(bytes.size(), kMaxPayloadCopy);
    std::memcpy(copy.data(), bytes.data(), size);
    HostNameCache cache;
    switch (c.reader) {
      case Reader::kRequest: {
        char host[kHostSize] = {};
        char path[kPathSize] = {};
        int32_t port = kUntouched;
        int32_t tls = 99;
        int found = ParseRequest(copy.data(), size, host, path, &port, &tls, host_address, &cache);
        EXPECT_EQ(found, c.name ? 1 : 0);
        EXPECT_EQ(tls, c.tls);
        if (!c.name) {
          EXPECT_EQ(cache.get(host_address), nullptr);
          break;
        }
        EXPECT_EQ(host, *c.name);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(port, c.port);
        ASSERT_NE(cache.get(host_address), nullptr);
        EXPECT_EQ(cache.get(host_address), *c.name);
        break;
      }
      case Reader::kDnsQuery: {
        char name[kDnsQueryNameSize];
        std::memset(name, 'x', sizeof name);
        bool found = DecodeDnsQuery(reinterpret_cast<uint8_t*>(copy.data()), size, name);
        EXPECT_EQ(found, c.name.has_value());
        if (c.name) {
          EXPECT_EQ(name, *c.name);
        }
        break;
      }
      case Reader::kDnsAnswer: {
        LearnFromDnsAnswer(reinterpret_cast<uint8_t*>(copy.data()), size, &cache);
        if (c.learnt_address == nullptr) {
          // Nothing at any address the payloads mention.
          EXPECT_EQ(cache.get(platform::InetAddr("192.0.2.10")), nullptr);
          EXPECT_EQ(cache.get(platform::InetAddr("192.0.2.11")), nullptr);
        } else {
          const char* got = cache.get(platform::InetAddr(c.learnt_address));
          ASSERT_NE(got, nullptr);
          EXPECT_EQ(got, *c.name);
        }
        break;
      }
      case Reader::kFtp: {
        std::string_view name;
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
  std::memcpy(&flags, copy.data() + 2, 2);
  EXPECT_EQ(flags, 0x0100) << "later steps of the call read the converted words";
}

TEST(PayloadInspectionTest, EveryPrefixOfARealClientHelloIsReadSafely) {
  std::string hello = Bytes("file:tls-hello-curl.bin");
  std::string_view name;
  ASSERT_TRUE(
      ParseTlsClientHello(reinterpret_cast<const uint8_t*>(hello.data()), hello.size(), &name));
  for (size_t n = 0; n < hello.size(); ++n) {
    // An exact-size heap copy, so AddressSanitizer sees any read past it.
    std::vector<uint8_t> cut(hello.begin(), hello.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(ParseTlsClientHello(cut.data(), cut.size(), &name)) << n;
  }
  // An SSL 2 hello and a record claiming more than it holds.
  const uint8_t ssl2[] = {0x80, 0x2e, 0x01, 0x00, 0x02, 0x00};
  EXPECT_FALSE(ParseTlsClientHello(ssl2, sizeof ssl2, &name));
  std::string longer = hello;
  longer[3] = static_cast<char>(0xff);
  EXPECT_FALSE(
      ParseTlsClientHello(reinterpret_cast<const uint8_t*>(longer.data()), longer.size(), &name));
}

TEST(PayloadInspectionTest, LongDnsNamesNeverOverrunTheirBuffers) {
  // 6 labels of 63 bytes: 384 bytes of name for a 256-byte answer buffer.
  std::string labels;
  for (int i = 0; i < 6; ++i) labels += std::string(1, '\x3f') + std::string(63, 'a' + i);
  std::string msg = Dns(0x8180, 0, 1,
                        labels + std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x0a"
                                             "\x00\x00\x01",
                                             15));
  std::vector<uint8_t> copy(msg.begin(), msg.end());
  char out[kDnsAnswerNameSize] = {};
  size_t counter = 0;
  DecodeDnsName(copy.data(), copy.size(), 12, out, sizeof out, &counter);
  EXPECT_EQ(std::strlen(out), kDnsAnswerNameSize - 1);
  EXPECT_GE(counter, 255u) << "decoding stops once the counter reaches 255";
}

}  // namespace
}  // namespace kestrel::service
