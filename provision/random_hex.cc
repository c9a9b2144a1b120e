/*
 * Fills *out with lower-case hex of bytes from OpenSSL's generator, two digits a byte, high nibble
 * first (0xa7 gives "a7"), then wipes the raw bytes.
 */
#include "provision/random_hex.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

namespace kestrel::provision {

bool RandomHex(size_t bytes, std::string* out) {
  out->clear();
  std::vector<unsigned char> raw(bytes);
  // On failure *out stays empty, since it was cleared first.
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : raw) {
    *out += kHex[b >> 4];
    *out += kHex[b & 15];
  }
  OPENSSL_cleanse(raw.data(), raw.size());
  return true;
}

}  // namespace kestrel::provision
