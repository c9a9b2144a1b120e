// Random secrets as text: the site's shared key and the database password
// are random bytes from OpenSSL's generator, written as lower-case hex.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::provision {

// bytes random bytes as 2 * bytes hex digits into *out. False (and *out
// empty) when the generator gives none: a secret is never made of zeros.
bool RandomHex(size_t bytes, std::string* out);

}  // namespace kestrel::provision
