// The server name of a TLS ClientHello (the server_name extension, RFC 6066).
//
// The reader sees only the first bytes of a connection (the filter component
// reports at most 1000), while clients send hellos of 1700 bytes and more
// (large key shares), sometimes split over several handshake records. So the
// lengths of the hello are checked against the hello itself (every length
// must stay within its enclosing one), and the name is read when it lies
// within the bytes at hand; a hello split into records is joined from the
// records at hand, up to kMaxJoinedHello bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel::service {

// The most handshake bytes joined from several records.
inline constexpr size_t kMaxJoinedHello = 2048;

// The name's bytes, as sent: the caller copies them (and lower-cases the
// copy) before `scratch` or data go away.
struct ServerName {
  std::string_view name;
  char scratch[kMaxJoinedHello];  // the joined records, when the hello is split
};

// True with out->name pointing into data or out->scratch (exactly the
// entry's bytes, never empty) when data starts with a TLS handshake record
// whose ClientHello names a host within the bytes at hand. Anything else,
// or a hello whose own lengths contradict each other, gives false; nothing is
// read outside [data, data + size).
bool ParseTlsClientHello(const uint8_t* data, size_t size, ServerName* out);

}  // namespace kestrel::service
