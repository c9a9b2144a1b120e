// Fuzz target: the FTP file name reader.
#include <cstdint>
#include <string_view>
#include <vector>

#include "service/payload/ftp_command.h"

// The input is copied into an exactly sized vector so that reads past the end are caught. Any name
// read must fit within kMaxFtpNameLength.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> exact(data, data + size);
  std::string_view name;
  if (kestrel::service::ReadFtpFileName(exact.data(), exact.size(), &name) &&
      name.size() > kestrel::service::kMaxFtpNameLength) {
    __builtin_trap();
  }
  return 0;
}
