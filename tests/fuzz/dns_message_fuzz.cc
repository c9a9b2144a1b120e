// Fuzz target: the DNS query and answer readers, on separate copies since
// both convert the header in place.
#include <cstdint>
#include <cstring>
#include <vector>

#include "service/payload/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel::service;
  std::vector<uint8_t> a(data, data + size);
  char name[kDnsQueryNameSize];
  if (DecodeDnsQuery(a.data(), a.size(), name) &&
      (name[0] == '\0' || std::strlen(name) >= kDnsQueryNameSize)) {
    __builtin_trap();
  }
  std::vector<uint8_t> b(data, data + size);
  HostNameCache cache;
  LearnFromDnsAnswer(b.data(), b.size(), &cache);
  std::vector<uint8_t> c(data, data + size);
  char small[kDnsAnswerNameSize] = {};
  size_t counter = 0;
  DecodeDnsName(c.data(), c.size(), 0, small, sizeof small, &counter);
  if (std::strlen(small) >= sizeof small) __builtin_trap();
  return 0;
}
