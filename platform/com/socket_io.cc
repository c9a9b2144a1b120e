#include "platform/com/socket_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/wire.h"

namespace kestrel::com {
namespace {

bool ReadAll(int fd, void* data, size_t len) {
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

}  // namespace

bool WriteAll(int fd, const void* data, size_t len) {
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

bool ReadFrame(int fd, uint8_t* type, std::string* body) {
  uint8_t head[4];
  if (!ReadAll(fd, head, sizeof head)) return false;
  uint32_t len = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                 (static_cast<uint32_t>(head[2]) << 16) | (static_cast<uint32_t>(head[3]) << 24);
  // The length is judged before anything else is read or allocated.
  if (len < 1 || len > kMaxFrame) return false;
  if (!ReadAll(fd, type, 1)) return false;
  body->resize(len - 1);
  return len == 1 || ReadAll(fd, body->data(), len - 1);
}

}  // namespace kestrel::com
