// SessionRecord: one page visit, connection, name query or file transfer
// while it goes on, as the session table holds it; the host access journal
// writes it when it has ended.
#pragma once

#include <cstdint>

namespace kestrel::service {

inline constexpr int kMaxSessions = 10000;
inline constexpr int kSessionHostIpSize = 20;     // at most 19 characters
inline constexpr int kSessionHostNameSize = 256;  // at most 255 characters
inline constexpr int kAccessTimeSize = 25;
inline constexpr int kSessionActionSize = 259;
inline constexpr int kMaxActionLength = 255;
// Client ports whose port_session entry names the session: its own, then
// the connections of other ports attributed to it as parts of the page.
inline constexpr int kMaxSessionPorts = 32;
inline constexpr char kAccessTimeFormat[] = "%Y.%m.%d %H:%M:%S";
inline constexpr char kNoHostName[] = "none";

struct SessionRecord {
  int32_t client_index = 0;  // the user's index in the user table
  char host_ip[kSessionHostIpSize] = {};
  char host_name[kSessionHostNameSize] = {};
  int32_t port = 0;
  char access_time[kAccessTimeSize] = {};
  char action[kSessionActionSize] = {};
  double recv_bytes = 0;
  double sent_bytes = 0;
  uint32_t start_tick = 0;
  uint32_t last_tick = 0;
  int32_t client_port = 0;  // 0 = closed

  // Every client port whose port_session entry was pointed at this entry,
  // so that moving or freeing it can point them elsewhere.
  int32_t ports[kMaxSessionPorts] = {};
  int32_t port_count = 0;
};

}  // namespace kestrel::service
