// Names in DNS messages: the question of an outgoing standard query, and
// the first answer of an incoming response, which teaches the host name
// cache an address.
//
// The readers work on the call's own payload copy, convert the six header
// words to host order in place (as later steps of the same call expect), and
// never read outside [payload, payload + size) nor write past an output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/payload/host_name_cache.h"

namespace kestrel::service {

inline constexpr size_t kDnsQueryNameSize = 1255;
inline constexpr size_t kDnsAnswerNameSize = 256;
// A compression pointer must point below this offset.
inline constexpr size_t kDnsMaxPointerOffset = 255;

// Appends the name at message + pos to out (a zero-filled buffer of
// out_size bytes, kept zero-terminated) and adds its encoded length to
// *counter (2 for a name that is a pointer).
void DecodeDnsName(const uint8_t* message, size_t size, size_t pos, char* out, size_t out_size,
                   size_t* counter);

// The first question's name of a standard query (flags exactly 0x0100, at
// least one question) into out (kDnsQueryNameSize bytes); false otherwise.
bool DecodeDnsQuery(uint8_t* payload, size_t size, char* out);

// From a response (flags exactly 0x8180) whose first answer is an address
// record of 4 bytes: put(address, the answer's name). Nothing else is learnt.
void LearnFromDnsAnswer(uint8_t* payload, size_t size, HostNameCache* cache);

}  // namespace kestrel::service
