#include "service/payload/dns_message.h"

#include <cstring>

#include "service/payload/ascii.h"

namespace kestrel::service {
namespace {

// A pointer may lead to another pointer; real names need one jump, a loop
// would never end.
constexpr int kMaxPointerJumps = 8;

// The output text and its length as a text so far, kept zero-terminated.
struct Output {
  char* text;
  size_t size;
  size_t len;

  void Append(const uint8_t* bytes, size_t n) {
    if (len + 1 >= size) return;
    size_t room = size - 1 - len;
    if (n > room) n = room;
    // A text: a zero byte among the bytes ends it, and the next append
    // starts there.
    for (size_t i = 0; i < n && bytes[i] != 0; ++i) text[len++] = static_cast<char>(bytes[i]);
    text[len] = '\0';
  }
};

void Decode(const uint8_t* message, size_t size, size_t pos, Output* out, size_t* counter,
            int jumps) {
  if (pos >= size) return;
  if ((message[pos] & 0xC0) == 0xC0) {
    if (pos + 1 >= size) return;
    size_t offset = (size_t{message[pos] & 0x3Fu} << 8) | message[pos + 1];
    if (offset >= kDnsMaxPointerOffset || jumps >= kMaxPointerJumps) return;
    Decode(message, size, offset, out, counter, jumps + 1);
    *counter = 2;
    return;
  }
  for (;;) {
    uint8_t len = message[pos];
    if (len == 0) {
      *counter += 1;
      return;
    }
    if (len >= 128) return;
    if (pos + 1 + len > size) return;
    out->Append(message + pos + 1, len);
    *counter += size_t{len} + 1;
    pos += size_t{len} + 1;
    if (pos >= size) return;
    // The dot goes on before the limit is tested: a name cut at 255 ends
    // with it.
    bool last = message[pos] == 0;
    if (!last) {
      const uint8_t dot = '.';
      out->Append(&dot, 1);
    }
    if (*counter >= 255) return;
    if (last) {
      *counter += 1;
      return;
    }
  }
}

// Appends the name at pos to out (zero-terminated within out_size bytes);
// returns the output's length as a text.
size_t DecodeInto(const uint8_t* message, size_t size, size_t pos, char* out, size_t out_size,
                  size_t* counter) {
  Output o{out, out_size, strnlen(out, out_size)};
  if (o.len >= out_size) return o.len;  // not terminated: nothing can be added
  Decode(message, size, pos, &o, counter, 0);
  return o.len;
}

// The six header words, converted to host order in place. False when the
// message is shorter than its header.
bool HeaderToHostOrder(uint8_t* payload, size_t size, uint16_t words[6]) {
  if (payload == nullptr || size < 12) return false;
  for (int i = 0; i < 6; ++i) {
    uint16_t v = static_cast<uint16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
    std::memcpy(payload + 2 * i, &v, 2);
    words[i] = v;
  }
  return true;
}

}  // namespace

void DecodeDnsName(const uint8_t* message, size_t size, size_t pos, char* out, size_t out_size,
                   size_t* counter) {
  if (message == nullptr || out == nullptr || out_size == 0) return;
  DecodeInto(message, size, pos, out, out_size, counter);
}

bool DecodeDnsQuery(uint8_t* payload, size_t size, char* out) {
  uint16_t h[6];
  if (!HeaderToHostOrder(payload, size, h)) return false;
  if ((h[1] & kDnsTestedFlags) != kDnsStandardQuery || h[2] < 1) return false;
  std::memset(out, 0, kDnsQueryNameSize);
  size_t counter = 0;
  // A name that decodes to nothing is no name.
  return DecodeInto(payload, size, 12, out, kDnsQueryNameSize, &counter) > 0;
}

void LearnFromDnsAnswer(uint8_t* payload, size_t size, HostNameCache* cache) {
  uint16_t h[6];
  if (!HeaderToHostOrder(payload, size, h)) return;
  if ((h[1] & kDnsTestedFlags) != kDnsRecursiveAnswer) return;
  size_t pos = 12;
  char scratch[kDnsQueryNameSize];
  for (uint16_t q = 0; q < h[2]; ++q) {
    if (pos >= size) return;
    std::memset(scratch, 0, sizeof scratch);
    size_t counter = 0;
    DecodeDnsName(payload, size, pos, scratch, sizeof scratch, &counter);
    pos += counter + 4;
  }
  if (h[3] == 0 || pos >= size) return;
  char name[kDnsAnswerNameSize] = {};
  size_t counter = 0;
  DecodeDnsName(payload, size, pos, name, sizeof name, &counter);
  pos += counter;
  // Type (2), class (2), time to live (4), data length (2), data.
  if (pos + 10 > size) return;
  uint16_t type = static_cast<uint16_t>((payload[pos] << 8) | payload[pos + 1]);
  uint16_t data_len = static_cast<uint16_t>((payload[pos + 8] << 8) | payload[pos + 9]);
  std::memcpy(payload + pos, &type, 2);
  std::memcpy(payload + pos + 8, &data_len, 2);
  if (type != 1 || data_len != 4 || pos + 14 > size) return;
  // An empty name is no name; host names are kept in lower case.
  if (name[0] == '\0' || cache == nullptr) return;
  for (char* c = name; *c != '\0'; ++c) *c = AsciiToLower(*c);
  // The four bytes in network order are the address as inet_addr gives it
  // for their dotted text.
  uint32_t address;
  std::memcpy(&address, payload + pos + 10, 4);
  cache->put(address, name);
}

}  // namespace kestrel::service
