/*
 * Thin wrappers over the resolver and address-text calls that turn their buffers and result lists
 * into strings and optionals.
 */
#include "platform/names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace kestrel::platform {

std::string LocalHostName() {
  char buf[256] = {};
  // The buffer is zeroed and one byte is held back, so a truncated name stays terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return std::string(buf);
}

std::optional<uint32_t> ResolveIPv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  // Only the first address in the list is taken, in the order the resolver returns.
  uint32_t addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(result);
  return addr;
}

std::optional<std::string> ReverseLookupIPv4(uint32_t address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the call fail instead of returning the numeric text.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return std::nullopt;
  }
  return std::string(host);
}

uint32_t InetAddr(const char* text) {
  if (text == nullptr) return kInaddrNone;
  // inet_addr also returns kInaddrNone for the valid text 255.255.255.255.
  return inet_addr(text);
}

std::string FormatIPv4(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return std::string(buf);
}

}  // namespace kestrel::platform
