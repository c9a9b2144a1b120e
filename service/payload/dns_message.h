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

// The flags word's bits that are tested: response (0x8000), opcode
// (0x7800), recursion desired (0x0100), recursion available (0x0080) and
// the error code (0x000F). The others (authoritative answer, truncated, the
// reserved bit, authentic data, checking disabled) are what resolvers and
// clients set as they like: dig asks with authentic data (0x0120), a local
// resolver answers as an authority (0x8580).
inline constexpr uint16_t kDnsTestedFlags = 0xF98F;
// A standard query with recursion desired.
inline constexpr uint16_t kDnsStandardQuery = 0x0100;
// A response, recursion desired and available, no error.
inline constexpr uint16_t kDnsRecursiveAnswer = 0x8180;

// Appends the name at message + pos to out (a zero-filled buffer of
// out_size bytes, kept zero-terminated) and adds its encoded length to
// *counter (2 for a name that is a pointer).
void DecodeDnsName(const uint8_t* message, size_t size, size_t pos, char* out, size_t out_size,
                   size_t* counter);

// The first question's name of a standard query with recursion desired (at
// least one question) into out (kDnsQueryNameSize bytes), as sent; false
// otherwise, and when the name decodes to nothing.
bool DecodeDnsQuery(uint8_t* payload, size_t size, char* out);

// From a response (recursion desired and available, no error) whose first
// answer is an address record of 4 bytes: put(address, the answer's name in
// lower case), unless the name decodes to nothing. Nothing else is learnt
// (an answer starting with a CNAME teaches nothing).
void LearnFromDnsAnswer(uint8_t* payload, size_t size, HostNameCache* cache);

}  // namespace kestrel::service
