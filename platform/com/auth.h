// Challenge and response for callers from other computers: the server sends
// a random nonce, the caller answers HMAC-SHA256(shared key, nonce), the
// server compares in constant time.
#pragma once

#include <array>
#include <string>

#include "platform/com/wire.h"

namespace kestrel::com {

using Nonce = std::array<uint8_t, kNonceSize>;
using Mac = std::array<uint8_t, kMacSize>;

bool MakeNonce(Nonce* out);
Mac ComputeMac(const std::string& key, const Nonce& nonce);
bool MacEquals(const Mac& a, const Mac& b);

}  // namespace kestrel::com
