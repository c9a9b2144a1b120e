// The server name of a TLS ClientHello (the server_name extension, RFC 6066).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel::service {

// True with *name pointing into data (exactly the entry's bytes) when data
// starts with a TLS handshake record holding a whole ClientHello that names
// a host. Anything shorter, damaged or overrunning gives false; nothing is
// read outside [data, data + size).
bool ParseTlsClientHello(const uint8_t* data, size_t size, std::string_view* name);

}  // namespace kestrel::service
