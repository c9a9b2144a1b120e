/*
 * Fills a class's EndpointConfig from its registry key under root. When the key will not open,
 * only root is set and every other field keeps its default.
 */
#include "platform/com/endpoint_config.h"

#include "platform/instance.h"
#include "platform/registry.h"

namespace kestrel::com {

std::string ClassKeyPath(const Guid& clsid) {
  return "SOFTWARE\\Classes\\CLSID\\" + clsid.ToString();
}

EndpointConfig ReadEndpointConfig(const std::string& root, const Guid& clsid) {
  EndpointConfig c;
  c.root = root;
  platform::Registry reg(platform::RegistryFilePath(root));
  platform::RegKey key;
  if (!reg.OpenKey(ClassKeyPath(clsid), platform::RegAccess::kRead, &key).ok()) return c;
  key.QueryString("LocalService", &c.local_service);
  key.QueryString("SocketGroup", &c.socket_group);
  uint32_t v = 0;
  if (key.QueryDword("TcpEnabled", &v).ok()) c.tcp_enabled = v == 1;
  key.QueryString("ListenAddress", &c.listen_address);
  // A port of 0 or 70000 is ignored and the default stays.
  if (key.QueryDword("Port", &v).ok() && v > 0 && v < 65536) c.port = static_cast<uint16_t>(v);
  key.QueryString("SharedKey", &c.shared_key);
  return c;
}

}  // namespace kestrel::com
