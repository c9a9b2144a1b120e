#include "platform/com/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/com/auth.h"
#include "platform/com/registry_entries.h"
#include "platform/com/socket_io.h"
#include "platform/com/wire.h"
#include "platform/instance.h"

namespace kestrel::com {
namespace {

// What one connection holds: objects by id, with the interface each was
// asked for.
struct Held {
  IUnknown* object;  // the reference the connection owns
  void* itf;         // the interface pointer (same object)
  const InterfaceDesc* desc;
  StubFunction stub;
};

bool SendFrame(int fd, WireWriter& w) {
  const std::string& f = w.Finish();
  return WriteAll(fd, f.data(), f.size());
}

bool PeerInGroup(uid_t uid, gid_t gid, const std::string& group) {
  if (group.empty()) return false;
  struct group* g = getgrnam(group.c_str());
  if (g == nullptr) return false;
  if (gid == g->gr_gid) return true;
  struct passwd* pw = getpwuid(uid);
  if (pw == nullptr) return false;
  for (char** m = g->gr_mem; *m != nullptr; ++m) {
    if (std::strcmp(*m, pw->pw_name) == 0) return true;
  }
  return false;
}

}  // namespace

bool ComServer::Start(const EndpointConfig& config, std::string* error) {
  config_ = config;
  stopping_ = false;
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    *error = "pipe";
    return false;
  }
  std::string path = config.SocketPath();
  platform::MakeDirs(config.root + "/run");
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    *error = "socket path too long: " + path;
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
    return false;
  }
  // Owner and the named group may connect; nobody else reaches the file.
  if (struct group* g =
          config.socket_group.empty() ? nullptr : getgrnam(config.socket_group.c_str())) {
    if (chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) chmod(path.c_str(), 0660);
  }
  acceptors_.emplace_back(&ComServer::AcceptLoop, this, unix_fd_, false);

  if (config.tcp_enabled) {
    if (config.shared_key.size() < kMinSharedKey) {
      *error = "TCP is enabled but SharedKey is missing or shorter than 16 characters";
      Stop();
      return false;
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(config.port);
    if (inet_pton(AF_INET, config.listen_address.c_str(), &in.sin_addr) != 1) {
      *error = "bad ListenAddress " + config.listen_address;
      Stop();
      return false;
    }
    tcp_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(tcp_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(tcp_fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        listen(tcp_fd_, 128) != 0) {
      *error = "cannot listen on " + config.listen_address + ":" + std::to_string(config.port) +
               ": " + std::strerror(errno);
      Stop();
      return false;
    }
    acceptors_.emplace_back(&ComServer::AcceptLoop, this, tcp_fd_, true);
  }
  return true;
}

void ComServer::Stop() {
  if (wake_[0] < 0) return;
  stopping_ = true;
  char c = 1;
  ssize_t n = write(wake_[1], &c, 1);
  (void)n;
  for (std::thread& t : acceptors_) t.join();
  acceptors_.clear();
  if (unix_fd_ >= 0) {
    close(unix_fd_);
    unlink(config_.SocketPath().c_str());
  }
  if (tcp_fd_ >= 0) close(tcp_fd_);
  unix_fd_ = tcp_fd_ = -1;
  {
    std::unique_lock<std::mutex> lock(conn_mu_);
    for (int fd : conn_fds_) shutdown(fd, SHUT_RDWR);
    conn_cv_.wait(lock, [this] { return connections_.load() == 0; });
  }
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void ComServer::AcceptLoop(int listen_fd, bool tcp) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (connections_.load() >= kMaxConnections) {
      close(fd);
      continue;
    }
    if (tcp) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::lock_guard<std::mutex> lock(conn_mu_);
    if (stopping_) {
      close(fd);
      return;
    }
    connections_++;
    conn_fds_.push_back(fd);
    std::thread(&ComServer::Serve, this, fd, tcp).detach();
  }
}

bool ComServer::Admit(int fd, bool tcp) {
  WireWriter hello(FrameType::kHello);
  hello.U8(kProtocolVersion);
  hello.U8(tcp ? 1 : 0);
  Nonce nonce{};
  if (tcp && !MakeNonce(&nonce)) return false;
  hello.Raw(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
  if (!tcp) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (cred.uid != 0 && cred.uid != geteuid() &&
        !PeerInGroup(cred.uid, cred.gid, config_.socket_group)) {
      return false;
    }
    return SendFrame(fd, hello);
  }
  if (!SendFrame(fd, hello)) return false;
  // The answer must come soon; a silent caller holds nothing for long.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t type;
  std::string body;
  if (!ReadFrame(fd, &type, &body) || type != static_cast<uint8_t>(FrameType::kAuth) ||
      body.size() != kMacSize) {
    return false;
  }
  Mac got;
  std::memcpy(got.data(), body.data(), kMacSize);
  if (!MacEquals(got, ComputeMac(config_.shared_key, nonce))) return false;
  timeval none{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  WireWriter ok(FrameType::kAuthOk);
  return SendFrame(fd, ok);
}

void ComServer::Serve(int fd, bool tcp) {
  std::map<uint32_t, Held> held;
  uint32_t next_id = 1;
  if (Admit(fd, tcp)) {
    uint8_t type;
    std::string body;
    Args args;
    while (ReadFrame(fd, &type, &body)) {
      const auto* data = reinterpret_cast<const uint8_t*>(body.data());
      bool ok = false;
      if (type == static_cast<uint8_t>(FrameType::kCreate)) {
        WireReader r(data, body.size());
        Guid clsid, iid;
        if (!r.GuidBytes(&clsid) || !r.GuidBytes(&iid) || !r.AtEnd()) break;
        HRESULT hr = REGDB_E_CLASSNOTREG;
        uint32_t id = 0;
        const InterfaceDesc* desc = FindInterfaceDesc(iid);
        StubFunction stub = FindStub(iid);
        if (IClassFactory* factory = FindClassObject(clsid)) {
          void* itf = nullptr;
          hr = desc == nullptr ? E_NOINTERFACE : factory->CreateInstance(nullptr, iid, &itf);
          if (Succeeded(hr) && itf != nullptr) {
            id = next_id++;
            held[id] = Held{static_cast<IUnknown*>(itf), itf, desc, stub};
          }
          factory->Release();
        }
        WireWriter w(FrameType::kCreated);
        w.I32(hr);
        w.U32(id);
        ok = SendFrame(fd, w);
      } else if (type == static_cast<uint8_t>(FrameType::kCall)) {
        WireReader peek(data, body.size());
        uint32_t id;
        if (!peek.U32(&id)) break;
        auto it = held.find(id);
        if (it == held.end()) break;
        const MethodDesc* method = nullptr;
        if (!DecodeCallBody(*it->second.desc, data, body.size(), &id, &method, &args)) break;
        HRESULT hr = it->second.stub(it->second.itf, *method, args);
        WireWriter w(FrameType::kReturn);
        w.I32(hr);
        EncodeOuts(*method, args, &w);
        ok = SendFrame(fd, w);
      } else if (type == static_cast<uint8_t>(FrameType::kRelease)) {
        WireReader r(data, body.size());
        uint32_t id;
        if (!r.U32(&id) || !r.AtEnd()) break;
        auto it = held.find(id);
        if (it == held.end()) break;
        uint32_t left = it->second.object->Release();
        held.erase(it);
        WireWriter w(FrameType::kReleased);
        w.U32(left);
        ok = SendFrame(fd, w);
      }
      if (!ok) break;
    }
  }
  // However the connection ended, what it held is released.
  for (auto& [id, h] : held) h.object->Release();
  {
    std::lock_guard<std::mutex> lock(conn_mu_);
    std::erase(conn_fds_, fd);
  }
  close(fd);
  std::lock_guard<std::mutex> lock(conn_mu_);
  connections_--;
  conn_cv_.notify_all();
}

namespace {
std::mutex g_endpoint_mu;
ComServer* g_endpoint = nullptr;
int g_registered = 0;
}  // namespace

uint32_t RegisterServerClass(const Guid& clsid, IClassFactory* factory, const std::string& root,
                             std::string* error) {
  // The class object is in place before the endpoint listens, so the first
  // caller to connect can already create it.
  uint32_t cookie = RegisterClassObject(clsid, factory);
  std::lock_guard<std::mutex> lock(g_endpoint_mu);
  if (g_endpoint == nullptr) {
    auto* server = new ComServer();
    if (!server->Start(ReadEndpointConfig(root, clsid), error)) {
      delete server;
      RevokeClassObject(cookie);
      return 0;
    }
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
