#include "service/payload/http_request.h"

#include <cstring>
#include <string_view>

#include "platform/text_number.h"
#include "service/payload/ascii.h"
#include "service/payload/tls_client_hello.h"

namespace kestrel::service {
namespace {

void LowerCase(char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) text[i] = AsciiToLower(text[i]);
}

void CopyCut(std::string_view from, size_t max_len, char* to) {
  size_t n = from.size() < max_len ? from.size() : max_len;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The integer at text, read like atoi but never past the view.
int32_t PortAt(std::string_view text) {
  char digits[16] = {};
  size_t n = text.size() < sizeof digits - 1 ? text.size() : sizeof digits - 1;
  std::memcpy(digits, text.data(), n);
  return platform::AtoI(digits);
}

// The host in [from, end) of text, with a port after a ":" (read like atoi;
// a value outside 0 to 65535 is no port). A host beginning with "[" is an
// IPv6 literal, taken whole with its brackets, and its port follows the
// "]". False, with nothing written, when there is no host.
bool CopyHostAndPort(std::string_view text, size_t from, size_t end, char* host, int32_t* port) {
  std::string_view authority = text.substr(from, end - from);
  size_t host_len = authority.size();
  size_t port_at = std::string_view::npos;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host_len = close + 1;
    if (host_len < authority.size() && authority[host_len] == ':') port_at = host_len + 1;
  } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host_len = colon;
    port_at = colon + 1;
  }
  if (host_len == 0) return false;  // an empty name is no name
  if (port_at != std::string_view::npos) {
    int32_t value = PortAt(authority.substr(port_at));
    if (value >= 0 && value <= kMaxPort) *port = value;
  }
  CopyCut(authority.substr(0, host_len), kHostSize - 1, host);
  return true;
}

// The path from `from` to the next space, cut to 255 characters.
bool CopyPath(std::string_view text, size_t from, char* path) {
  if (from > text.size()) return false;
  size_t space = text.find(' ', from);
  if (space == std::string_view::npos) return false;
  CopyCut(text.substr(from, space - from), kMaxPathLength, path);
  return true;
}

// Whether text begins with the lower-case word, in any case.
template <size_t N>
bool StartsWithNoCase(const char* text, size_t len, const char (&word)[N]) {
  if (len < N - 1) return false;
  for (size_t i = 0; i + 1 < N; ++i) {
    if (AsciiToLower(text[i]) != word[i]) return false;
  }
  return true;
}

// The name up to its first zero byte, cut to max_len characters and
// lower-cased, into to; returns its length.
size_t CopyLowerCut(std::string_view from, size_t max_len, char* to) {
  size_t n = from.size() < max_len ? from.size() : max_len;
  size_t i = 0;
  for (; i < n && from[i] != '\0'; ++i) to[i] = AsciiToLower(from[i]);
  to[i] = '\0';
  return i;
}

}  // namespace

int ParseRequest(char* payload, size_t size, char* host, char* path, int32_t* port, int32_t* tls,
                 uint32_t host_address, HostNameCache* cache) {
  *tls = 0;
  if (payload == nullptr) return 0;
  size_t len = strnlen(payload, size);

  // Not a GET or POST: perhaps a ClientHello. Its record is binary and is
  // read as received, before the payload is lower-cased.
  bool post = StartsWithNoCase(payload, len, "post");
  if (!post && !StartsWithNoCase(payload, len, "get")) {
    ServerName sni;
    bool found = ParseTlsClientHello(reinterpret_cast<const uint8_t*>(payload), size, &sni);
    // Host names compare case-insensitively: kept in lower case. A name
    // ends at a zero byte, and an empty one is no name.
    if (found) found = CopyLowerCut(sni.name, kHostSize - 1, host) > 0;
    LowerCase(payload, len);
    if (!found) return 0;
    std::strcpy(path, "/");
    *tls = 1;
    if (cache != nullptr) cache->put(host_address, host);
    return 1;
  }

  // 1. Lower case, up to the first zero byte: string searches see no further.
  LowerCase(payload, len);
  std::string_view text(payload, len);

  // 2. GET or POST with an HTTP version somewhere; else 3. (a ClientHello
  // never starts with a method's letters).
  if (text.find("http/") == std::string_view::npos) return 0;

  if (text.find("proxy-connection") != std::string_view::npos) {
    // 4. Absolute form to a proxy: scheme://host[:port][/path]. The
    // authority ends at the path's "/" or, for a request without a path,
    // at the space before the version; its path is then "/".
    size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return 0;
    size_t authority = scheme + 3;
    size_t slash = text.find('/', authority);
    if (slash == std::string_view::npos) return 0;
    size_t space = text.find(' ', authority);
    size_t end = space < slash ? space : slash;
    if (!CopyHostAndPort(text, authority, end, host, port)) return 0;
    if (end == slash) {
      if (!CopyPath(text, slash, path)) return 0;
    } else {
      std::strcpy(path, "/");
    }
  } else {
    // 5. Origin form: the Host header names the host.
    size_t header = text.find("host: ");
    if (header == std::string_view::npos) return 0;
    size_t name = header + 6;
    size_t cr = text.find('\r', name);
    if (cr == std::string_view::npos) return 0;
    if (!CopyHostAndPort(text, name, cr, host, port)) return 0;
    if (!CopyPath(text, post ? 5 : 4, path)) return 0;
  }
  // 6. The cache learns the name of the host's address.
  if (cache != nullptr) cache->put(host_address, host);
  return 1;
}

}  // namespace kestrel::service
