// Fuzz target: the decoder of call frames, as the server runs it on every
// frame a caller sends (after the length word and type byte).
#include <cstdint>
#include <vector>

#include "platform/com/wire.h"
#include "service/com/identities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  uint32_t id;
  const kestrel::com::MethodDesc* method = nullptr;
  kestrel::com::Args args;
  if (kestrel::com::DecodeCallBody(kestrel::service::IDoubleDesc(), exact.data(), exact.size(), &id,
                                   &method, &args)) {
    if (method == nullptr || args.size() != method->params.size()) __builtin_trap();
  }
  return 0;
}
