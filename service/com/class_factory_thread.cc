// ClassFactoryThread, a thread of its own at normal priority.
//
// Owns the registration of the class object through which callers reach
// the service. It registers IDouble's marshalling and a CFactory for
// MiniDcom, which opens the service's endpoint (the local socket, and TCP
// when configured), and tells ServiceMain whether it listens: the service
// reports RUNNING only with a way in. It then waits without timeout for the
// event "DcomUnInit", which the stop sequence signals; it then withdraws the
// registration (the endpoint closes) and ends, and the stop sequence joins
// it.
#include "service/com/class_factory_thread.h"

#include <cstdio>

#include "platform/com/registry_entries.h"
#include "platform/com/server.h"
#include "platform/eventlog.h"
#include "platform/instance.h"
#include "service/com/identities.h"
#include "service/com/mini_dcom.h"
#include "service/config/events.h"

namespace kestrel::service {

platform::AutoResetEvent& DcomUnInitEvent() {
  static platform::AutoResetEvent event("DcomUnInit");
  return event;
}

namespace {

void ReportCaller(com::EndpointEvent kind, const std::string& text) {
  uint32_t id = kind == com::EndpointEvent::kRefused      ? kEventCallerRefused
                : kind == com::EndpointEvent::kAuthFailed ? kEventCallerAuthFailed
                                                          : kEventCallerMalformedFrame;
  platform::ReportEvent(kEventSource, platform::EventType::kWarning, 0, id, text);
}

}  // namespace

void ClassFactoryThread(CEngine* /*engine*/, std::promise<bool>* registered) {
  com::RegisterInterface(&IDoubleDesc(), IDoubleStub);
  com::SetEndpointLog(ReportCaller);
  auto* factory = new CFactory();
  factory->AddRef();
  std::string error, tcp_off;
  uint32_t cookie =
      com::RegisterServerClass(kClsidMiniDcom, factory, platform::InstanceRoot(), &error, &tcp_off);
  if (cookie == 0) {
    platform::ReportEvent(kEventSource, platform::EventType::kError, 0,
                          kEventCallInterfaceUnavailable,
                          "the call interface is not available: " + error);
  } else if (!tcp_off.empty()) {
    platform::ReportEvent(
        kEventSource, platform::EventType::kWarning, 0, kEventCallTcpOff,
        "TCP is off, the call interface serves the local socket only: " + tcp_off);
  }
  if (registered != nullptr) registered->set_value(cookie != 0);
  if (cookie != 0) {
    DcomUnInitEvent().Wait(platform::kInfinite);
    com::RevokeServerClass(cookie);
  }
  factory->Release();
}

}  // namespace kestrel::service
