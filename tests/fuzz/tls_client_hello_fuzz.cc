// Fuzz target: ParseTlsClientHello on exactly the bytes given.
#include <cstdint>
#include <string_view>
#include <vector>

#include "service/payload/tls_client_hello.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);  // so reads past the end are caught
  std::string_view name;
  if (kestrel::service::ParseTlsClientHello(exact.data(), exact.size(), &name)) {
    const char* begin = reinterpret_cast<const char*>(exact.data());
    if (name.data() < begin || name.data() + name.size() > begin + exact.size()) __builtin_trap();
  }
  return 0;
}
