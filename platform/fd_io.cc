/*
 * Both loops transfer until len bytes are done, stepping past partial transfers. They retry on
 * EINTR and fail on any other error or on a zero return, which for recv means the peer closed.
 */
#include "platform/fd_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace kestrel::platform {

bool ReadFull(int fd, void* data, size_t len) {
  auto* p = static_cast<uint8_t*>(data);
  while (len > 0) {
    ssize_t n = recv(fd, p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kestrel::platform
