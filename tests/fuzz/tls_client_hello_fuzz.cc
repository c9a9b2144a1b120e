// Fuzz target: ParseTlsClientHello on exactly the bytes given.
#include <cstdint>
#include <vector>

#include "service/payload/tls_client_hello.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrel::service::ServerName;
  std::vector<uint8_t> exact(data, data + size);  // so reads past the end are caught
  ServerName sni;
  if (kestrel::service::ParseTlsClientHello(exact.data(), exact.size(), &sni)) {
    // The name lies in the bytes given or in the joined records, never empty.
    const char* begin = reinterpret_cast<const char*>(exact.data());
    bool in_data = sni.name.data() >= begin && sni.name.data() + sni.name.size() <= begin + size;
    bool in_scratch = sni.name.data() >= sni.scratch &&
                      sni.name.data() + sni.name.size() <= sni.scratch + sizeof sni.scratch;
    if (sni.name.empty() || (!in_data && !in_scratch)) __builtin_trap();
  }
  return 0;
}
