// ParseRequest: the host name, path and port of the first payload chunk of
// an outgoing transfer, an HTTP GET or POST (origin form, or absolute form to
// a proxy), or else the server name of a TLS ClientHello.
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/payload/host_name_cache.h"

namespace kestrel::service {

inline constexpr size_t kMaxPayloadCopy = 1000;
inline constexpr size_t kHostSize = 256;   // host out: at most 255 characters
inline constexpr size_t kPathSize = 2048;  // path out
inline constexpr size_t kMaxPathLength = 255;
inline constexpr int32_t kMaxPort = 65535;

// payload: the call's copy, zero-terminated after its size bytes; it is
// lower-cased in place up to its first zero byte (later steps of the same
// call see that; a ClientHello is read before, as received). host
// (kHostSize bytes, lower case, never empty) and path (kPathSize bytes) are
// written on success; *port only when the request names a port from 0 to
// 65535; *tls is 0 on entry and 1 when the name came from a ClientHello. A
// bracketed IPv6 literal is a host whole ("[::1]"); a request to a proxy
// without a path has the path "/". On success the cache learns
// host_address -> host. Returns 1 when a host name was found, else 0.
int ParseRequest(char* payload, size_t size, char* host, char* path, int32_t* port, int32_t* tls,
                 uint32_t host_address, HostNameCache* cache);

}  // namespace kestrel::service
