// One connection to the service's call interface, for the reports of one
// worker: WebFilterData with a packet's fields.
//
// When the service cannot be reached (not running, restarting, refusing
// the caller) Report says so, and the link tries again at most once every
// kRetryMs, so an outage costs no call per packet.
//
// Thread safety: one thread per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/client.h"

namespace kestrel::filter {

inline constexpr uint32_t kRetryMs = 1000;
// The payload bytes a report holds; the size reported is the whole payload's.
inline constexpr size_t kReportedBytes = 1000;

struct Report {
  int32_t direction = 0;  // 1 leaves this computer, 2 arrives
  const std::string* client = nullptr;
  int32_t client_port = 0;
  std::string host;  // the remote address, dotted
  int32_t host_port = 0;
  const uint8_t* payload = nullptr;
  size_t captured = 0;  // at most kReportedBytes
  int32_t size = 0;     // the whole payload
};

class ServiceLink {
 public:
  // server as --server gives it ("" for this computer's local socket); root
  // the instance root.
  ServiceLink(std::string server, std::string root);

  // The service's answer (0 accepts; 666, 668, 669 refuse), or false when
  // the service cannot be reached; *error then says why.
  bool Call(const Report& r, int32_t* answer, std::string* error);
  bool connected() const { return object_ != nullptr; }

 private:
  bool Connect(std::string* error);

  std::string server_, root_;
  std::unique_ptr<com::RemoteObject> object_;
  const com::MethodDesc* method_ = nullptr;
  uint32_t last_attempt_ = 0;
  bool attempted_ = false;
  std::string last_error_;
  com::Args args_;
};

}  // namespace kestrel::filter
