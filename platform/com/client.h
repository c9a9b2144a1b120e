// The client side of the call interface: a connection to a server (the
// instance's local socket for this computer, TCP for another), and proxies
// of remote objects that encode calls from the interface description.
//
// CreateRemoteInstance on this computer starts the class's service through
// the service control stand-in when nothing listens (activation), then
// connects. On another computer it connects to the class's TCP port and
// proves the shared key.
//
// Thread safety: a Channel and its proxies may be used from several threads;
// calls on one channel take turns.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/endpoint_config.h"
#include "platform/com/interface_desc.h"

namespace kestrel::com {

class Channel {
 public:
  ~Channel();
  // Connects and completes the handshake; null with *error on failure.
  static std::shared_ptr<Channel> ConnectLocal(const EndpointConfig& config, std::string* error);
  static std::shared_ptr<Channel> ConnectTcp(const std::string& host, const EndpointConfig& config,
                                             std::string* error);
  // Sends one frame and reads the reply; false when the connection is lost.
  bool Exchange(const std::string& frame, uint8_t* type, std::string* body);
  bool broken() const { return broken_.load(); }

 private:
  static std::shared_ptr<Channel> Handshake(int fd, const EndpointConfig& config,
                                            std::string* error);
  int fd_ = -1;
  std::mutex mu_;
  std::atomic<bool> broken_{false};
};

// A proxy of one remote object. Its references are local; the remote
// reference is released when the last local one is.
class RemoteObject {
 public:
  RemoteObject(std::shared_ptr<Channel> channel, uint32_t id, const InterfaceDesc* desc)
      : channel_(std::move(channel)), id_(id), desc_(desc) {}
  ~RemoteObject();
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;

  // Calls the method: args holds every parameter (outs with the values to
  // keep when the method writes none) and receives the outs. A lost
  // connection gives RPC_E_DISCONNECTED.
  HRESULT Call(const MethodDesc& method, Args& args);
  HRESULT Call(const char* method_name, Args& args);
  const InterfaceDesc& desc() const { return *desc_; }
  uint32_t id() const { return id_; }

 private:
  std::shared_ptr<Channel> channel_;
  uint32_t id_;
  const InterfaceDesc* desc_;
};

// Creates an instance of clsid on server ("" or "127.0.0.1" or this
// computer's name: the local socket; any other name, or "tcp:NAME": TCP)
// and returns its
// proxy for the interface. root is this computer's instance root (its
// registry holds the class's key).
HRESULT CreateRemoteInstance(const std::string& server, const Guid& clsid, const InterfaceDesc& itf,
                             const std::string& root, std::unique_ptr<RemoteObject>* out,
                             std::string* error);

bool IsThisComputer(const std::string& server);

}  // namespace kestrel::com
