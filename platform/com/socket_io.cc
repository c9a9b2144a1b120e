/*
 * Writes whole buffers and reads one length-prefixed frame from a stream socket through the
 * full-read and full-write helpers, so a short read or write fails the call rather than returning
 * part of a frame.
 */
#include "platform/com/socket_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/wire.h"
#include "platform/fd_io.h"

namespace kestrel::com {
bool WriteAll(int fd, const void* data, size_t len) { return platform::WriteFull(fd, data, len); }

bool ReadFrame(int fd, uint8_t* type, std::string* body) {
  uint8_t head[4];
  if (!platform::ReadFull(fd, head, sizeof head)) return false;
  uint32_t len = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                 (static_cast<uint32_t>(head[2]) << 16) | (static_cast<uint32_t>(head[3]) << 24);
  // The length is judged before anything else is read or allocated.
  if (len < 1 || len > kMaxFrame) return false;
  if (!platform::ReadFull(fd, type, 1)) return false;
  body->resize(len - 1);
  // A length of 1 is a type byte with an empty body, so no body read is made.
  return len == 1 || platform::ReadFull(fd, body->data(), len - 1);
}

}  // namespace kestrel::com
