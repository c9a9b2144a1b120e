// Whole reads and writes on stream sockets, retried on interruption.
#pragma once

#include <cstddef>

namespace kestrel::platform {

// False on end of stream or error before len bytes arrived.
bool ReadFull(int fd, void* data, size_t len);
// Sends without raising SIGPIPE; false when the peer is gone.
bool WriteFull(int fd, const void* data, size_t len);

}  // namespace kestrel::platform
