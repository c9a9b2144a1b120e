#include "platform/names.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(NamesTest, InetAddrFollowsTheClassicConversion) {
  struct Case {
    const char* text;
    const char* expected;  // dotted form, or nullptr for kInaddrNone
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"255.255.255.128", "255.255.255.128"},
      {"127.1", "127.0.0.1"},
      {"10.1.2", "10.1.0.2"},
      {"0x7f.0.0.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},
      {"1.2.3.256", nullptr},
      {"host.example", nullptr},
      {"", nullptr},
      {"1.2.3.4.5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t a = InetAddr(c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(a, kInaddrNone);
    } else {
      EXPECT_EQ(FormatIPv4(a), c.expected);
    }
  }
  EXPECT_EQ(InetAddr(nullptr), kInaddrNone);
  // 255.255.255.255 is a valid address that reads the same as the error.
  EXPECT_EQ(InetAddr("255.255.255.255"), kInaddrNone);
}

TEST(NamesTest, LocalLookups) {
  EXPECT_FALSE(LocalHostName().empty());
  std::optional<uint32_t> lo = ResolveIPv4("localhost");
  ASSERT_TRUE(lo.has_value());
  EXPECT_EQ(FormatIPv4(*lo), "127.0.0.1");
  EXPECT_EQ(ResolveIPv4("127.0.0.1"), InetAddr("127.0.0.1"));
  EXPECT_FALSE(ResolveIPv4("no-such-host.invalid").has_value());
  std::optional<std::string> name = ReverseLookupIPv4(InetAddr("127.0.0.1"));
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "localhost");
  // An address nobody names gives no name rather than its own text.
  EXPECT_FALSE(ReverseLookupIPv4(InetAddr("192.0.2.77")).has_value());
}

}  // namespace
}  // namespace kestrel::platform
