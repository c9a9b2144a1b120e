// The server side of the call interface: listens on the instance's local
// socket (and, when configured, on TCP) while a class object is registered,
// and serves each connection on a call thread of its own: creations of
// registered classes, calls through the stubs of registered interfaces, and
// releases. Many connections are served at once; a connection's calls run
// one after the other.
//
// Admission: the local socket is open to root, to the server's own user and
// to the configured group; a TCP caller must prove the shared key first.
// References a connection holds are released when it closes, however it
// closes. A malformed, oversized or truncated frame closes its connection
// only.
//
// Thread safety: Start and Stop from one controlling thread; everything else
// runs on the server's own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/endpoint_config.h"
#include "platform/com/unknown.h"

namespace kestrel::com {

class ComServer {
 public:
  static constexpr int kMaxConnections = 512;

  ComServer() = default;
  ~ComServer() { Stop(); }
  ComServer(const ComServer&) = delete;
  ComServer& operator=(const ComServer&) = delete;

  // Starts listening; false with *error when a listener cannot be made.
  bool Start(const EndpointConfig& config, std::string* error);
  // Stops listening, closes every connection (releasing what they hold) and
  // joins every thread.
  void Stop();
  int connections() const { return connections_.load(); }

 private:
  void AcceptLoop(int listen_fd, bool tcp);
  void Serve(int fd, bool tcp);
  bool Admit(int fd, bool tcp);

  EndpointConfig config_;
  int unix_fd_ = -1;
  int tcp_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<std::thread> acceptors_;
  // Connection threads are detached; Stop waits for their count to reach 0.
  std::mutex conn_mu_;
  std::condition_variable conn_cv_;
  std::vector<int> conn_fds_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
};

// The process's endpoint: started by the first class registration
// (RegisterServerClass), stopped when the last is revoked.
uint32_t RegisterServerClass(const Guid& clsid, IClassFactory* factory, const std::string& root,
                             std::string* error);
void RevokeServerClass(uint32_t cookie);

}  // namespace kestrel::com
