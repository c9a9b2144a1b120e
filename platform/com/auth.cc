/*
 * Thin OpenSSL wrappers: MakeNonce reports whether RAND_bytes filled the nonce, and MacEquals uses
 * CRYPTO_memcmp, whose time does not depend on where the bytes differ.
 */
#include "platform/com/auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kestrel::com {

bool MakeNonce(Nonce* out) { return RAND_bytes(out->data(), static_cast<int>(out->size())) == 1; }

Mac ComputeMac(const std::string& key, const Nonce& nonce) {
  Mac mac{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), nonce.data(), nonce.size(),
       mac.data(), &len);
  return mac;
}

bool MacEquals(const Mac& a, const Mac& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kestrel::com
