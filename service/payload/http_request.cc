#include "service/payload/http_request.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/text_number.h"
#include "service/payload/tls_client_hello.h"

namespace kestrel::service {
namespace {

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

// The host in [from, end): up to a ":" before `end`, whose port then goes
// to *port, else all of it.
void CopyHostAndPort(std::string_view text, size_t from, size_t end, char* host, int32_t* port) {
  size_t colon = text.find(':', from);
  size_t host_end = end;
  if (colon != std::string_view::npos && colon < end) {
    *port = PortAt(text.substr(colon + 1, end - colon - 1));
    host_end = colon;
  }
  CopyCut(text.substr(from, host_end - from), kHostSize - 1, host);
}

// The path from `from` to the next space, cut to 255 characters.
bool CopyPath(std::string_view text, size_t from, char* path) {
  if (from > text.size()) return false;
  size_t space = text.find(' ', from);
  if (space == std::string_view::npos) return false;
  CopyCut(text.substr(from, space - from), kMaxPathLength, path);
  return true;
}

}  // namespace

int ParseRequest(char* payload, size_t size, char* host, char* path, int32_t* port, int32_t* tls,
                 uint32_t host_address, HostNameCache* cache) {
  *tls = 0;
  if (payload == nullptr) return 0;
  // 1. Lower case, up to the first zero byte: string searches see no further.
  size_t len = strnlen(payload, size);
  for (size_t i = 0; i < len; ++i) {
    payload[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(payload[i])));
  }
  std::string_view text(payload, len);

  // 2. GET or POST with an HTTP version somewhere.
  bool start = false;
  bool post = false;
  bool has_http = text.find("http/") != std::string_view::npos;
  if (text.starts_with("get")) {
    start = has_http;
  } else if (text.starts_with("post")) {
    post = true;
    start = has_http;
  }

  // 3. Not HTTP: perhaps a ClientHello.
  if (!start) {
    std::string_view name;
    if (!ParseTlsClientHello(reinterpret_cast<const uint8_t*>(payload), size, &name)) return 0;
    CopyCut(name, kHostSize - 1, host);
    std::strcpy(path, "/");
    *tls = 1;
    if (cache != nullptr) cache->put(host_address, host);
    return 1;
  }

  if (text.find("proxy-connection") != std::string_view::npos) {
    // 4. Absolute form to a proxy: scheme://host[:port]/path.
    size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return 0;
    size_t authority = scheme + 3;
    size_t slash = text.find('/', authority);
    if (slash == std::string_view::npos) return 0;
    CopyHostAndPort(text, authority, slash, host, port);
    if (!CopyPath(text, slash, path)) return 0;
  } else {
    // 5. Origin form: the Host header names the host.
    size_t header = text.find("host: ");
    if (header == std::string_view::npos) return 0;
    size_t name = header + 6;
    size_t cr = text.find('\r', name);
    if (cr == std::string_view::npos) return 0;
    CopyHostAndPort(text, name, cr, host, port);
    if (!CopyPath(text, post ? 5 : 4, path)) return 0;
  }
  // 6. The cache learns the name of the host's address.
  if (cache != nullptr) cache->put(host_address, host);
  return 1;
}

}  // namespace kestrel::service
