// The server side of the call interface: listens on the instance's local
// socket (and, when configured, on TCP) while a class object is registered,
// and serves the connections from a fixed pool of call threads: creations of
// registered classes, calls through the stubs of registered interfaces, and
// releases.
//
// Serving: every connection is watched by one epoll set; a call thread that
// finds a connection readable takes it alone (one-shot events), reads what
// has arrived, runs the whole frames among it in order and hands the
// connection back. So the calls of one connection run one after the other,
// those of different connections at once, and the number of threads stays
// kCallThreads however many callers connect. A buffer grows only as bytes
// arrive, never to a frame's claimed length.
//
// A busy connection keeps its call thread: after a call, the thread waits in
// the connection's own read for the next one (up to kPinIdleMs) instead of
// handing it back, so a caller that calls again at once is answered without
// a round through the event set. At most kMaxPinned connections are kept so,
// and the other threads go on serving the rest.
//
// Admission: the local socket is open to root, to the server's own user and
// to the configured group; a TCP caller must prove the shared key first.
// Until it has, it may send one frame of the answer's exact size, and the
// whole exchange must end within kAuthDeadlineMs. Callers that have not
// proved the key are held to a cap of their own, overall and per remote
// address, and TCP connections to another; local ones have theirs, so remote
// callers never take a local caller's place.
//
// References a connection holds are released when it closes, however it
// closes. A malformed, oversized or truncated frame closes its connection
// only. Refused connections, failed authentications and malformed frames
// are reported, with the peer, to the endpoint log (SetEndpointLog), at most
// kLogBurst lines a minute of each kind.
//
// Thread safety: Start and Stop from one controlling thread; everything else
// runs on the server's own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/endpoint_config.h"
#include "platform/com/log_rate_limit.h"
#include "platform/com/unknown.h"

namespace kestrel::com {

// What the endpoint reports about its callers.
enum class EndpointEvent : uint8_t {
  kRefused = 0,     // a connection turned away (admission or a cap)
  kAuthFailed = 1,  // a wrong answer, or none in time
  kMalformed = 2,   // a frame that does not decode; its connection closed
};
inline constexpr int kEndpointEventKinds = 3;
using EndpointLogFunction = void (*)(EndpointEvent kind, const std::string& text);
// Where the endpoint's reports go (process-wide; null: nowhere).
void SetEndpointLog(EndpointLogFunction log);

class ComServer {
 public:
  static constexpr int kCallThreads = 8;
  static constexpr int kMaxPinned = kCallThreads / 2;
  static constexpr int kPinIdleMs = 50;
  static constexpr int kMaxLocalConnections = 512;
  static constexpr int kMaxTcpConnections = 256;
  static constexpr int kMaxUnauthenticated = 32;
  static constexpr int kMaxUnauthenticatedPerAddress = 4;
  static constexpr uint32_t kAuthDeadlineMs = 5000;
  static constexpr uint32_t kLogBurst = 10;

  ComServer();
  ~ComServer() { Stop(); }
  ComServer(const ComServer&) = delete;
  ComServer& operator=(const ComServer&) = delete;

  // Starts listening; false with *error when the local socket cannot be
  // made. When TCP is configured but cannot listen, the local socket serves
  // alone and *tcp_off says why.
  bool Start(const EndpointConfig& config, std::string* error, std::string* tcp_off);
  // Stops listening, closes every connection (releasing what they hold) and
  // joins every thread.
  void Stop();
  int connections() const;
  bool tcp_listening() const { return tcp_fd_ >= 0; }

 private:
  struct Connection;
  void AcceptLoop();
  void Accept(int listen_fd, bool tcp);
  void ExpireUnauthenticated();
  void CallThread();
  enum class Served : uint8_t { kClose, kRan, kIdle };
  // Reads and runs what arrived. With wait, blocks in the read up to
  // kPinIdleMs; kIdle when nothing came, kClose when the connection is to
  // close.
  Served Serve(Connection* c, char* scratch, size_t scratch_size, bool wait);
  bool TryPin();
  bool RunFrame(Connection* c, uint8_t type, const uint8_t* body, size_t size);
  void Close(Connection* c);
  void Log(EndpointEvent kind, const std::string& text);

  EndpointConfig config_;
  int unix_fd_ = -1;
  int tcp_fd_ = -1;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable from Stop on
  std::thread acceptor_;
  std::vector<std::thread> call_threads_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> pinned_{0};

  // What the acceptor and the call threads share about a connection.
  struct Admission {
    bool authenticated = false;
    bool expired = false;   // the deadline passed; the connection was shut
    uint32_t deadline = 0;  // tick by which a TCP caller must have proved the key
  };
  mutable std::mutex mu_;
  std::map<Connection*, Admission> connections_;
  int local_count_ = 0;
  int tcp_count_ = 0;
  int unauthenticated_count_ = 0;
  std::map<uint32_t, int> unauthenticated_by_address_;
  std::vector<LogRateLimit> log_limits_;
};

// The process's endpoint: started by the first class registration
// (RegisterServerClass), stopped when the last is revoked. A nonzero cookie
// with *tcp_off set means the class is served on the local socket only.
uint32_t RegisterServerClass(const Guid& clsid, IClassFactory* factory, const std::string& root,
                             std::string* error, std::string* tcp_off = nullptr);
void RevokeServerClass(uint32_t cookie);

}  // namespace kestrel::com
