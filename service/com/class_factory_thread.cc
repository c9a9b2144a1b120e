// ClassFactoryThread, a thread of its own at normal priority.
//
// Owns the registration of the class object through which callers reach
// the service. It registers IDouble's marshalling and a CFactory for
// MiniDcom, which opens the service's endpoint (the local socket, and TCP
// when configured). It then waits without timeout for the event
// "DcomUnInit", which the stop sequence signals; it then withdraws the
// registration (the endpoint closes) and ends, and the stop sequence joins
// it.
#include "service/com/class_factory_thread.h"

#include <cstdio>

#include "platform/com/registry_entries.h"
#include "platform/com/server.h"
#include "platform/instance.h"
#include "service/com/identities.h"
#include "service/com/mini_dcom.h"

namespace kestrel::service {

platform::AutoResetEvent& DcomUnInitEvent() {
  static platform::AutoResetEvent event("DcomUnInit");
  return event;
}

void ClassFactoryThread(CEngine* /*engine*/) {
  com::RegisterInterface(&IDoubleDesc(), IDoubleStub);
  auto* factory = new CFactory();
  factory->AddRef();
  std::string error;
  uint32_t cookie =
      com::RegisterServerClass(kClsidMiniDcom, factory, platform::InstanceRoot(), &error);
  if (cookie == 0)
    std::fprintf(stderr, "kestrelsvc: call interface not available: %s\n", error.c_str());
  DcomUnInitEvent().Wait(platform::kInfinite);
  if (cookie != 0) com::RevokeServerClass(cookie);
  factory->Release();
}

}  // namespace kestrel::service
