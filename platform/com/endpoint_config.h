// Where and how a class is reached, from the registry values under
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{clsid} of the instance:
//
//   "LocalService"  REG_SZ     the service that activation starts
//   "SocketGroup"   REG_SZ     group (besides root) admitted on the local socket
//   "TcpEnabled"    REG_DWORD  1 = listen on TCP too (default 0)
//   "ListenAddress" REG_SZ     TCP address to listen on (default 127.0.0.1)
//   "Port"          REG_DWORD  TCP port (default 4135)
//   "SharedKey"     REG_SZ     the site's key (at least 16 characters), which
//                              TCP callers must prove by challenge and response
//
// The local socket is <root>/run/com.sock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"

namespace kestrel::com {

inline constexpr uint16_t kDefaultPort = 4135;
inline constexpr size_t kMinSharedKey = 16;

struct EndpointConfig {
  std::string root;
  std::string local_service;
  std::string socket_group;
  bool tcp_enabled = false;
  std::string listen_address = "127.0.0.1";
  uint16_t port = kDefaultPort;
  std::string shared_key;

  std::string SocketPath() const { return root + "/run/com.sock"; }
};

std::string ClassKeyPath(const Guid& clsid);
// Reads the class's values from the registry of root; missing ones keep
// their defaults.
EndpointConfig ReadEndpointConfig(const std::string& root, const Guid& clsid);

}  // namespace kestrel::com
