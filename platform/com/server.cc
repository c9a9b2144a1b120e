#include "platform/com/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/auth.h"
#include "platform/com/registry_entries.h"
#include "platform/com/wire.h"
#include "platform/instance.h"
#include "platform/tick.h"

namespace kestrel::com {
namespace {

// What one connection holds: objects by id, with the interface each was
// asked for (none for IUnknown: such an object can only be released).
struct Held {
  IUnknown* object;  // the reference the connection owns
  void* itf;         // the interface pointer (same object)
  const InterfaceDesc* desc;
  StubFunction stub;
};

// The only frame a TCP caller may send before it has proved the key.
constexpr uint32_t kAuthFrameLength = 1 + kMacSize;
// How much one read takes at most; a connection's own buffer holds only the
// part of a frame that has not arrived whole.
constexpr size_t kReadChunk = 64 * 1024;
// Replies are small; a caller that does not read them loses its connection.
constexpr int kSendTimeoutSeconds = 5;

std::atomic<EndpointLogFunction> g_log{nullptr};

bool SendAll(int fd, const std::string& frame) {
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PeerInGroup(uid_t uid, gid_t gid, const std::string& group) {
  if (group.empty()) return false;
  // The reentrant forms: several threads may look up at once.
  char buf[16384];
  struct group grp;
  struct group* g = nullptr;
  if (getgrnam_r(group.c_str(), &grp, buf, sizeof buf, &g) != 0 || g == nullptr) return false;
  if (gid == g->gr_gid) return true;
  char pbuf[16384];
  struct passwd pwd;
  struct passwd* pw = nullptr;
  if (getpwuid_r(uid, &pwd, pbuf, sizeof pbuf, &pw) != 0 || pw == nullptr) return false;
  for (char** m = g->gr_mem; *m != nullptr; ++m) {
    if (std::strcmp(*m, pw->pw_name) == 0) return true;
  }
  return false;
}

uint32_t ReadLength(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void SetEndpointLog(EndpointLogFunction log) { g_log.store(log); }

struct ComServer::Connection {
  // Held by whichever thread has the connection: the acceptor while it
  // admits it, then a call thread while it serves it. One-shot events
  // already give the connection to one thread at a time; the lock makes
  // that hand-over visible to the memory model (and to race detectors).
  std::mutex mu;
  int fd = -1;
  bool tcp = false;
  bool authenticated = false;  // the call thread's own copy
  uint32_t address = 0;        // TCP: the remote IPv4 address (network order)
  std::string peer;            // for the log
  Nonce nonce{};
  std::string pending;  // bytes of a frame not yet whole
  std::map<uint32_t, Held> held;
  uint32_t next_id = 1;
};

ComServer::ComServer() {
  for (int i = 0; i < kEndpointEventKinds; ++i) log_limits_.emplace_back(kLogBurst, 60000);
}

void ComServer::Log(EndpointEvent kind, const std::string& text) {
  EndpointLogFunction log = g_log.load();
  if (log == nullptr) return;
  uint32_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!log_limits_[static_cast<size_t>(kind)].Allow(platform::GetTickCount32(), &dropped)) {
      return;
    }
  }
  log(kind,
      dropped == 0 ? text : text + " (" + std::to_string(dropped) + " more like it not reported)");
}

bool ComServer::Start(const EndpointConfig& config, std::string* error, std::string* tcp_off) {
  config_ = config;
  stopping_ = false;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || stop_fd_ < 0) {
    *error = std::string("cannot make the endpoint's event set: ") + std::strerror(errno);
    Stop();
    return false;
  }
  // The stop event wakes every call thread (level-triggered, never read).
  epoll_event stop_event{};
  stop_event.events = EPOLLIN;
  stop_event.data.ptr = nullptr;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &stop_event);

  std::string path = config.SocketPath();
  platform::MakeDirs(config.root + "/run");
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    *error = "socket path too long: " + path;
    Stop();
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  unix_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  mode_t old = umask(077);
  int rc = bind(unix_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(unix_fd_, 128) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  // Owner and the named group may connect; nobody else reaches the file.
  if (struct group* g =
          config.socket_group.empty() ? nullptr : getgrnam(config.socket_group.c_str())) {
    if (chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) chmod(path.c_str(), 0660);
  }

  if (config.tcp_enabled) {
    std::string why;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(config.port);
    if (config.shared_key.size() < kMinSharedKey) {
      why = "TcpEnabled is 1 but SharedKey is missing or shorter than 16 characters";
    } else if (inet_pton(AF_INET, config.listen_address.c_str(), &in.sin_addr) != 1) {
      why = "ListenAddress \"" + config.listen_address + "\" is not an IPv4 address";
    } else {
      tcp_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(tcp_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(tcp_fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
          listen(tcp_fd_, 128) != 0) {
        why = "cannot listen on " + config.listen_address + ":" + std::to_string(config.port) +
              ": " + std::strerror(errno);
        close(tcp_fd_);
        tcp_fd_ = -1;
      }
    }
    if (!why.empty() && tcp_off != nullptr) *tcp_off = why;
  }
  acceptor_ = std::thread(&ComServer::AcceptLoop, this);
  for (int i = 0; i < kCallThreads; ++i) call_threads_.emplace_back(&ComServer::CallThread, this);
  return true;
}

void ComServer::Stop() {
  if (epoll_fd_ < 0 && stop_fd_ < 0 && unix_fd_ < 0) return;
  stopping_ = true;
  {
    // A thread waiting in a connection's read wakes to the end of stream and
    // closes it; every connection is closed by the stop anyway.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [c, admission] : connections_) shutdown(c->fd, SHUT_RD);
  }
  if (stop_fd_ >= 0) {
    uint64_t one = 1;
    ssize_t n = write(stop_fd_, &one, sizeof one);
    (void)n;
  }
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : call_threads_) t.join();
  call_threads_.clear();
  if (unix_fd_ >= 0) {
    close(unix_fd_);
    unlink(config_.SocketPath().c_str());
  }
  if (tcp_fd_ >= 0) close(tcp_fd_);
  unix_fd_ = tcp_fd_ = -1;
  // No thread serves any more: what is left is closed here.
  std::vector<Connection*> left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [c, admission] : connections_) left.push_back(c);
  }
  for (Connection* c : left) Close(c);
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
  epoll_fd_ = stop_fd_ = -1;
}

int ComServer::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(connections_.size());
}

void ComServer::AcceptLoop() {
  for (;;) {
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {unix_fd_, POLLIN, 0}, {tcp_fd_, POLLIN, 0}};
    nfds_t count = tcp_fd_ >= 0 ? 3 : 2;
    // With TCP, deadlines are checked a few times a second.
    int rc = poll(fds, count, tcp_fd_ >= 0 ? 200 : -1);
    if (stopping_ || (fds[0].revents & POLLIN)) return;
    if (rc < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) Accept(unix_fd_, false);
    if (count == 3 && (fds[2].revents & POLLIN)) Accept(tcp_fd_, true);
    if (tcp_fd_ >= 0) ExpireUnauthenticated();
  }
}

void ComServer::Accept(int listen_fd, bool tcp) {
  sockaddr_storage from{};
  socklen_t from_len = sizeof from;
  int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      Log(EndpointEvent::kRefused,
          std::string("cannot accept a connection: ") + std::strerror(errno));
      // The backlog stays full; give the descriptors a moment to come back.
      platform::SleepMs(50);
    }
    return;
  }
  auto* c = new Connection();
  std::unique_lock<std::mutex> own(c->mu);
  c->fd = fd;
  c->tcp = tcp;
  std::string refusal;
  if (tcp) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    c->address = in->sin_addr.s_addr;
    c->peer = std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!MakeNonce(&c->nonce)) refusal = "no random nonce";
  } else {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      c->peer = "local caller";
      refusal = "its credentials cannot be read";
    } else {
      c->peer = "local caller uid " + std::to_string(cred.uid) + " pid " + std::to_string(cred.pid);
      if (cred.uid != 0 && cred.uid != geteuid() &&
          !PeerInGroup(cred.uid, cred.gid, config_.socket_group)) {
        refusal = "not root, the service's user or a member of the socket's group";
      }
    }
    c->authenticated = true;
  }
  if (refusal.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!tcp && local_count_ >= kMaxLocalConnections) {
      refusal = "already " + std::to_string(kMaxLocalConnections) + " local connections";
    } else if (tcp && tcp_count_ >= kMaxTcpConnections) {
      refusal = "already " + std::to_string(kMaxTcpConnections) + " TCP connections";
    } else if (tcp && unauthenticated_count_ >= kMaxUnauthenticated) {
      refusal = "already " + std::to_string(kMaxUnauthenticated) +
                " connections that have not proved the key";
    } else if (tcp && unauthenticated_by_address_[c->address] >= kMaxUnauthenticatedPerAddress) {
      refusal = "already " + std::to_string(kMaxUnauthenticatedPerAddress) +
                " connections from its address that have not proved the key";
    } else {
      Admission a;
      a.authenticated = !tcp;
      a.deadline = platform::GetTickCount32() + kAuthDeadlineMs;
      connections_[c] = a;
      if (tcp) {
        tcp_count_++;
        unauthenticated_count_++;
        unauthenticated_by_address_[c->address]++;
      } else {
        local_count_++;
      }
    }
    if (tcp && !refusal.empty() && unauthenticated_by_address_[c->address] == 0) {
      unauthenticated_by_address_.erase(c->address);
    }
  }
  if (!refusal.empty()) {
    Log(EndpointEvent::kRefused, "refused the connection of " + c->peer + ": " + refusal);
    close(fd);
    own.unlock();
    delete c;
    return;
  }
  timeval tv{kSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  timeval idle{0, kPinIdleMs * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  WireWriter hello(FrameType::kHello);
  hello.U8(kProtocolVersion);
  hello.U8(tcp ? 1 : 0);
  hello.Raw(std::string_view(reinterpret_cast<const char*>(c->nonce.data()), c->nonce.size()));
  const std::string& frame = hello.Finish();
  // The hello fits any new socket's buffer, so it never waits.
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
      static_cast<ssize_t>(frame.size())) {
    own.unlock();
    Close(c);
    return;
  }
  // Added while still held: the call thread that takes it waits for the lock.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = c;
  bool added = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
  own.unlock();
  if (!added) Close(c);
}

void ComServer::ExpireUnauthenticated() {
  uint32_t now = platform::GetTickCount32();
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [c, a] : connections_) {
    if (a.authenticated || a.expired || static_cast<int32_t>(now - a.deadline) < 0) continue;
    // The call thread that sees the end of the stream closes it.
    a.expired = true;
    shutdown(c->fd, SHUT_RDWR);
  }
}

void ComServer::CallThread() {
  std::string scratch(kReadChunk, '\0');
  for (;;) {
    epoll_event ev{};
    int n = epoll_wait(epoll_fd_, &ev, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || stopping_) return;
    if (n == 0) continue;
    auto* c = static_cast<Connection*>(ev.data.ptr);
    if (c == nullptr) return;  // the stop event
    std::unique_lock<std::mutex> own(c->mu);
    Served served = Serve(c, scratch.data(), scratch.size(), false);
    // A connection that just ran a call is likely to send the next one
    // soon: wait for it in its own read while it keeps calling.
    if (served == Served::kRan && c->authenticated && !stopping_ && TryPin()) {
      do {
        served = Serve(c, scratch.data(), scratch.size(), true);
      } while (served == Served::kRan && !stopping_);
      pinned_--;
    }
    bool keep = served != Served::kClose;
    if (keep) {
      // Back to the set, still held: the next thread to take it waits for
      // the lock.
      epoll_event again{};
      again.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
      again.data.ptr = c;
      keep = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &again) == 0;
      own.unlock();
      if (keep) continue;
    } else {
      own.unlock();
    }
    Close(c);
  }
}

bool ComServer::TryPin() {
  int now = pinned_.load();
  while (now < kMaxPinned) {
    if (pinned_.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

ComServer::Served ComServer::Serve(Connection* c, char* scratch, size_t scratch_size, bool wait) {
  ssize_t got;
  do {
    // The socket's receive time-out (kPinIdleMs) bounds a waiting read.
    got = recv(c->fd, scratch, scratch_size, wait ? 0 : MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Served::kIdle;
  if (got <= 0) {
    if (!c->authenticated) {
      bool expired = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = connections_.find(c);
        expired = it != connections_.end() && it->second.expired;
      }
      if (expired) {
        Log(EndpointEvent::kAuthFailed, c->peer + " did not prove the shared key within " +
                                            std::to_string(kAuthDeadlineMs / 1000) + " s");
      }
    }
    return Served::kClose;
  }
  // The common case: whole frames straight from the read; only the part of
  // a frame still to come is kept with the connection.
  const uint8_t* data;
  size_t size;
  if (c->pending.empty()) {
    data = reinterpret_cast<const uint8_t*>(scratch);
    size = static_cast<size_t>(got);
  } else {
    c->pending.append(scratch, static_cast<size_t>(got));
    data = reinterpret_cast<const uint8_t*>(c->pending.data());
    size = c->pending.size();
  }
  size_t pos = 0;
  while (size - pos >= 4) {
    uint32_t length = ReadLength(data + pos);
    uint32_t limit = c->authenticated ? kMaxFrame : kAuthFrameLength;
    if (length < 1 || length > limit || (!c->authenticated && length != kAuthFrameLength)) {
      Log(EndpointEvent::kMalformed,
          "malformed frame from " + c->peer + ": length " + std::to_string(length) +
              (c->authenticated ? " (at most " + std::to_string(kMaxFrame) + ")"
                                : " before the shared key was proved (only " +
                                      std::to_string(kAuthFrameLength) + ")"));
      return Served::kClose;
    }
    if (size - pos - 4 < length) break;
    const uint8_t* frame = data + pos + 4;
    pos += 4 + length;
    if (!RunFrame(c, frame[0], frame + 1, length - 1)) return Served::kClose;
  }
  if (data == reinterpret_cast<const uint8_t*>(scratch)) {
    c->pending.assign(reinterpret_cast<const char*>(data + pos), size - pos);
  } else {
    c->pending.erase(0, pos);
  }
  // A large frame's buffer is given back once it has been run.
  if (c->pending.empty() && c->pending.capacity() > kReadChunk) std::string().swap(c->pending);
  return Served::kRan;
}

bool ComServer::RunFrame(Connection* c, uint8_t type, const uint8_t* data, size_t size) {
  auto malformed = [&](const char* what) {
    Log(EndpointEvent::kMalformed, "malformed frame from " + c->peer + ": " + what);
    return false;
  };
  if (!c->authenticated) {
    if (type != static_cast<uint8_t>(FrameType::kAuth) || size != kMacSize) {
      return malformed("not the answer to the challenge");
    }
    Mac got;
    std::memcpy(got.data(), data, kMacSize);
    if (!MacEquals(got, ComputeMac(config_.shared_key, c->nonce))) {
      Log(EndpointEvent::kAuthFailed, c->peer + " failed to prove the shared key");
      return false;
    }
    c->authenticated = true;
    {
      std::lock_guard<std::mutex> lock(mu_);
      connections_[c].authenticated = true;
      unauthenticated_count_--;
      if (--unauthenticated_by_address_[c->address] == 0) {
        unauthenticated_by_address_.erase(c->address);
      }
    }
    WireWriter ok(FrameType::kAuthOk);
    return SendAll(c->fd, ok.Finish());
  }
  // Reply buffers are kept per thread, as the frames' sizes repeat.
  thread_local std::string reply;
  thread_local Args args;
  if (type == static_cast<uint8_t>(FrameType::kCreate)) {
    WireReader r(data, size);
    Guid clsid, iid;
    if (!r.GuidBytes(&clsid) || !r.GuidBytes(&iid) || !r.AtEnd()) {
      return malformed("a creation that does not decode");
    }
    HRESULT hr = REGDB_E_CLASSNOTREG;
    uint32_t id = 0;
    // IUnknown gives the object itself; it can be released, not called.
    const bool unknown = iid == kIidIUnknown;
    const InterfaceDesc* desc = unknown ? nullptr : FindInterfaceDesc(iid);
    StubFunction stub = unknown ? nullptr : FindStub(iid);
    if (IClassFactory* factory = FindClassObject(clsid)) {
      void* itf = nullptr;
      hr =
          desc == nullptr && !unknown ? E_NOINTERFACE : factory->CreateInstance(nullptr, iid, &itf);
      if (Succeeded(hr) && itf != nullptr) {
        id = c->next_id++;
        c->held[id] = Held{static_cast<IUnknown*>(itf), itf, desc, stub};
      }
      factory->Release();
    }
    WireWriter w(FrameType::kCreated, &reply);
    w.I32(hr);
    w.U32(id);
    return SendAll(c->fd, w.Finish());
  }
  if (type == static_cast<uint8_t>(FrameType::kCall)) {
    WireReader peek(data, size);
    uint32_t id;
    if (!peek.U32(&id)) return malformed("a call without an object");
    auto it = c->held.find(id);
    if (it == c->held.end()) return malformed("a call on an object it does not hold");
    if (it->second.desc == nullptr) return malformed("a call on an object held as IUnknown");
    const MethodDesc* method = nullptr;
    if (!DecodeCallBody(*it->second.desc, data, size, &id, &method, &args)) {
      return malformed("a call that does not decode");
    }
    HRESULT hr = it->second.stub(it->second.itf, *method, args);
    WireWriter w(FrameType::kReturn, &reply);
    w.I32(hr);
    EncodeOuts(*method, args, &w);
    return SendAll(c->fd, w.Finish());
  }
  if (type == static_cast<uint8_t>(FrameType::kRelease)) {
    WireReader r(data, size);
    uint32_t id;
    if (!r.U32(&id) || !r.AtEnd()) return malformed("a release that does not decode");
    auto it = c->held.find(id);
    if (it == c->held.end()) return malformed("a release of an object it does not hold");
    uint32_t left = it->second.object->Release();
    c->held.erase(it);
    WireWriter w(FrameType::kReleased, &reply);
    w.U32(left);
    return SendAll(c->fd, w.Finish());
  }
  return malformed(("unknown frame type " + std::to_string(type)).c_str());
}

void ComServer::Close(Connection* c) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = connections_.find(c);
    if (it != connections_.end()) {
      if (c->tcp) {
        tcp_count_--;
        if (!it->second.authenticated) {
          unauthenticated_count_--;
          if (--unauthenticated_by_address_[c->address] == 0) {
            unauthenticated_by_address_.erase(c->address);
          }
        }
      } else {
        local_count_--;
      }
      connections_.erase(it);
    }
  }
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
  // However the connection ended, what it held is released.
  for (auto& [id, h] : c->held) h.object->Release();
  close(c->fd);
  delete c;
}

namespace {
std::mutex g_endpoint_mu;
ComServer* g_endpoint = nullptr;
int g_registered = 0;
}  // namespace

uint32_t RegisterServerClass(const Guid& clsid, IClassFactory* factory, const std::string& root,
                             std::string* error, std::string* tcp_off) {
  // The class object is in place before the endpoint listens, so the first
  // caller to connect can already create it.
  uint32_t cookie = RegisterClassObject(clsid, factory);
  std::lock_guard<std::mutex> lock(g_endpoint_mu);
  if (g_endpoint == nullptr) {
    auto* server = new ComServer();
    std::string off;
    if (!server->Start(ReadEndpointConfig(root, clsid), error, &off)) {
      delete server;
      RevokeClassObject(cookie);
      return 0;
    }
    if (tcp_off != nullptr) *tcp_off = off;
    g_endpoint = server;
  }
  g_registered++;
  return cookie;
}

void RevokeServerClass(uint32_t cookie) {
  if (cookie == 0) return;
  RevokeClassObject(cookie);
  std::lock_guard<std::mutex> lock(g_endpoint_mu);
  if (--g_registered == 0 && g_endpoint != nullptr) {
    g_endpoint->Stop();
    delete g_endpoint;
    g_endpoint = nullptr;
  }
}

}  // namespace kestrel::com
