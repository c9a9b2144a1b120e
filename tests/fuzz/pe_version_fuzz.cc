// Fuzz target: the version resource reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto strings = kestrel::platform::ReadFileDescriptions(std::span<const uint8_t>(data, size));
  size_t total = 0;
  for (const auto& s : strings) total += s.text.size();
  // Each UTF-16 unit becomes at most 3 bytes of UTF-8: texts never outgrow
  // their source by more than that.
  if (total > size * 2) __builtin_trap();
  return 0;
}
