// Fuzz target: ParseRequest (and through it the ClientHello reader) on the
// call's copy of a payload: at most 1000 bytes, zero-terminated.
#include <cstdint>
#include <cstring>
#include <vector>

#include "service/payload/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel::service;
  size_t n = size < kMaxPayloadCopy ? size : kMaxPayloadCopy;
  std::vector<char> copy(n + 1, '\0');
  std::memcpy(copy.data(), data, n);
  char host[kHostSize];
  char path[kPathSize];
  int32_t port = 0, tls = 0;
  HostNameCache cache;
  if (ParseRequest(copy.data(), n, host, path, &port, &tls, 0x0100007f, &cache) == 1) {
    // A name found is never empty, and the cache holds it for the address.
    if (host[0] == '\0' || std::strlen(host) >= kHostSize || std::strlen(path) > kMaxPathLength) {
      __builtin_trap();
    }
    const char* cached = cache.get(0x0100007f);
    if (cached == nullptr || std::strcmp(cached, host) != 0) __builtin_trap();
  }
  return 0;
}
