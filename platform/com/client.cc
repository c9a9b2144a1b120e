/*
 * Connects a client to a class's endpoint and turns remote objects into local proxies.
 * CreateRemoteInstance reads the class's EndpointConfig and picks ConnectLocal or ConnectTcp. Both
 * end in Handshake, which checks the server's hello and answers its key challenge. A kCreate
 * exchange then yields an object id, which is wrapped in a RemoteObject that shares the Channel.
 * Every request and its reply pass through Channel::Exchange, which pairs them under the channel's
 * mutex and marks the channel broken for good after the first failed write or read.
 */
#include "platform/com/client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/auth.h"
#include "platform/com/socket_io.h"
#include "platform/com/wire.h"
#include "platform/names.h"
#include "platform/scm_client.h"
#include "platform/tick.h"

namespace kestrel::com {

// fd_ is set only once a handshake has succeeded, so a Channel closes exactly the socket it was
// given and nothing when it stays -1.
Channel::~Channel() {
  if (fd_ >= 0) close(fd_);
}

std::shared_ptr<Channel> Channel::Handshake(int fd, const EndpointConfig& config,
                                            std::string* error) {
  // Handshake owns fd from here on, so every failure path closes it. The hello body must be
  // exactly 2 + kNonceSize bytes: the version byte, a byte saying whether a key is required, then
  // the nonce.
  uint8_t type;
  std::string body;
  if (!ReadFrame(fd, &type, &body) || type != static_cast<uint8_t>(FrameType::kHello) ||
      body.size() != 2 + kNonceSize) {
    close(fd);
    *error = "the server refused the connection";
    return nullptr;
  }
  if (static_cast<uint8_t>(body[0]) != kProtocolVersion) {
    close(fd);
    *error = "the server speaks another protocol version";
    return nullptr;
  }
  // A nonzero second byte is a challenge. The client sends the MAC of its shared key over the
  // server's nonce and then needs kAuthOk, whose body is not checked. A key shorter than
  // kMinSharedKey fails here without sending anything.
  if (body[1] != 0) {
    if (config.shared_key.size() < kMinSharedKey) {
      close(fd);
      *error = "the server asks for the shared key, and none is configured here";
      return nullptr;
    }
    Nonce nonce;
    std::memcpy(nonce.data(), body.data() + 2, kNonceSize);
    Mac mac = ComputeMac(config.shared_key, nonce);
    WireWriter w(FrameType::kAuth);
    w.Raw(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
    const std::string& f = w.Finish();
    if (!WriteAll(fd, f.data(), f.size()) || !ReadFrame(fd, &type, &body) ||
        type != static_cast<uint8_t>(FrameType::kAuthOk)) {
      close(fd);
      *error = "the server did not accept the shared key";
      return nullptr;
    }
  }
  auto ch = std::shared_ptr<Channel>(new Channel());
  ch->fd_ = fd;
  return ch;
}

std::shared_ptr<Channel> Channel::ConnectLocal(const EndpointConfig& config, std::string* error) {
  std::string path = config.SocketPath();
  sockaddr_un addr{};
  // sun_path must hold the path plus its terminating NUL, which is why a path as long as the
  // buffer is refused and the memcpy copies size() + 1 bytes.
  if (path.size() >= sizeof addr.sun_path) {
    *error = "socket path too long";
    return nullptr;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return Handshake(fd, config, error);
}

std::shared_ptr<Channel> Channel::ConnectTcp(const std::string& host, const EndpointConfig& config,
                                             std::string* error) {
  addrinfo hints{};
  // Only IPv4 addresses are asked for, and only the first result is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string port = std::to_string(config.port);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || res == nullptr) {
    *error = "cannot resolve " + host;
    return nullptr;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = connect(fd, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (rc != 0) {
    *error = host + ":" + port + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  int one = 1;
  // Frames are small request and reply pairs, so Nagle delay is turned off. A failure here is
  // ignored.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Handshake(fd, config, error);
}

// The mutex keeps each written frame paired with its own reply when threads share the channel.
// Because broken_ sticks, every exchange after a failure returns false without touching the
// socket.
bool Channel::Exchange(const std::string& frame, uint8_t* type, std::string* body) {
  std::lock_guard<std::mutex> lock(mu_);
  if (broken_ || !WriteAll(fd_, frame.data(), frame.size()) || !ReadFrame(fd_, type, body)) {
    broken_ = true;
    return false;
  }
  return true;
}

RemoteObject::~RemoteObject() {
  // No release is sent without a channel or on a broken one. The reply to the release is ignored.
  // The shared_ptr keeps the channel open while any proxy still holds it.
  if (channel_ == nullptr || channel_->broken()) return;
  WireWriter w(FrameType::kRelease);
  w.U32(id_);
  uint8_t type;
  std::string body;
  channel_->Exchange(w.Finish(), &type, &body);
}

HRESULT RemoteObject::Call(const MethodDesc& method, Args& args) {
  // Argument count and oversized strings or bytes are checked before anything is sent, so these
  // errors leave the channel usable.
  if (args.size() != method.params.size()) return E_INVALIDARG;
  for (size_t i = 0; i < args.size(); ++i) {
    const ParamDesc& p = method.params[i];
    if (p.type == ParamType::kBytes || p.type == ParamType::kString) {
      if (args[i].bytes.size() > kMaxBytesParam) return E_INVALIDARG;
    }
  }
  // Frame and reply buffers are kept per thread: a call allocates nothing
  // once they have grown to the sizes in use.
  thread_local std::string frame;
  thread_local std::string body;
  WireWriter w(FrameType::kCall, &frame);
  w.U32(id_);
  w.U16(method.slot);
  EncodeArgs(method, args, &w);
  uint8_t type;
  // A transport failure gives RPC_E_DISCONNECTED, and because the channel is now broken, every
  // later call does too.
  if (!channel_->Exchange(w.Finish(), &type, &body)) return RPC_E_DISCONNECTED;
  WireReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  int32_t hr;
  // A reply must be kReturn and start with a 32-bit HRESULT. The outs are then decoded into args
  // in place. hr is the remote method's own result and may be a success code other than S_OK.
  if (type != static_cast<uint8_t>(FrameType::kReturn) || !r.I32(&hr)) return RPC_E_INVALID_DATA;
  if (!DecodeOuts(method, &r, &args)) return RPC_E_INVALID_DATA;
  return hr;
}

HRESULT RemoteObject::Call(const char* method_name, Args& args) {
  const MethodDesc* m = desc_->ByName(method_name);
  // An unknown name fails locally with DISP_E_UNKNOWNNAME; nothing is sent.
  if (m == nullptr) return DISP_E_UNKNOWNNAME;
  return Call(*m, args);
}

bool IsThisComputer(const std::string& server) {
  // A "tcp:" prefix is tested before this in CreateRemoteInstance, so "tcp:localhost" still goes
  // over TCP.
  return server.empty() || server == "127.0.0.1" || server == "localhost" ||
         server == platform::LocalHostName();
}

HRESULT CreateRemoteInstance(const std::string& server, const Guid& clsid, const InterfaceDesc& itf,
                             const std::string& root, std::unique_ptr<RemoteObject>* out,
                             std::string* error) {
  // The config comes from this computer's root even when the server is remote, so the port and key
  // used for TCP are the local registry's.
  EndpointConfig config = ReadEndpointConfig(root, clsid);
  std::shared_ptr<Channel> ch;
  // rfind with position 0 is a prefix test. For example, "tcp:host1" connects to "host1".
  if (server.rfind("tcp:", 0) == 0) {
    // "tcp:HOST" reaches any computer, this one too, over TCP.
    ch = Channel::ConnectTcp(server.substr(4), config, error);
  } else if (IsThisComputer(server)) {
    ch = Channel::ConnectLocal(config, error);
    // Activation runs only when the local connect failed and LocalService is set. Otherwise a null
    // channel falls through to RPC_S_SERVER_UNAVAILABLE.
    if (ch == nullptr && !config.local_service.empty()) {
      // Activation: nothing listens, so start the class's service and wait
      // for it to run and listen.
      platform::ServiceControlManager scm(root);
      platform::ServiceStatus st;
      platform::ScmResult r = scm.Query(config.local_service, &st);
      // The service is started only when the query worked and it is stopped. An "already running"
      // result counts as success, like ok().
      if (r.ok() && st.current_state == platform::kServiceStopped)
        r = scm.Start(config.local_service);
      if (r.ok() || r.error == platform::kErrorServiceAlreadyRunning) {
        scm.WaitWhilePending(config.local_service, platform::kServiceStartPending, &st);
        uint32_t start = platform::GetTickCount32();
        // The loop retries every 50 ms while the service reports running, for up to 10 s. The
        // unsigned subtraction survives tick wrap: a start of 0xFFFFFF00 and a now of 0x00000100
        // give 0x200, which is 512 ms.
        while (ch == nullptr && st.current_state == platform::kServiceRunning &&
               platform::GetTickCount32() - start < 10000) {
          ch = Channel::ConnectLocal(config, error);
          if (ch == nullptr) {
            platform::SleepMs(50);
            scm.Query(config.local_service, &st);
          }
        }
      }
      if (ch == nullptr) {
        // The SCM's message replaces *error only when an SCM step failed. Otherwise the last
        // connect error stays.
        if (!r.ok()) *error = r.message;
        return CO_E_SERVER_EXEC_FAILURE;
      }
    }
  } else {
    ch = Channel::ConnectTcp(server, config, error);
  }
  if (ch == nullptr) return RPC_S_SERVER_UNAVAILABLE;
  // The create frame carries the clsid and then the iid. The kCreated reply carries an HRESULT and
  // then the object id.
  WireWriter w(FrameType::kCreate);
  w.GuidBytes(clsid);
  w.GuidBytes(itf.iid);
  uint8_t type;
  std::string body;
  if (!ch->Exchange(w.Finish(), &type, &body)) {
    *error = "the server closed the connection";
    return RPC_E_DISCONNECTED;
  }
  WireReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  int32_t hr;
  uint32_t id;
  if (type != static_cast<uint8_t>(FrameType::kCreated) || !r.I32(&hr) || !r.U32(&id)) {
    return RPC_E_INVALID_DATA;
  }
  // On a failed hr no proxy is made, and ch going out of scope closes the connection.
  if (Failed(hr)) return hr;
  *out = std::make_unique<RemoteObject>(ch, id, &itf);
  return hr;
}

}  // namespace kestrel::com
