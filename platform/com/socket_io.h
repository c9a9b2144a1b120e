// Whole reads and writes of frames on stream sockets.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::com {

bool WriteAll(int fd, const void* data, size_t len);
// Reads one frame: the length word (checked against kMaxFrame before any
// allocation), the type byte and the body. False on end of stream, error or
// an oversized or empty frame.
bool ReadFrame(int fd, uint8_t* type, std::string* body);

}  // namespace kestrel::com
