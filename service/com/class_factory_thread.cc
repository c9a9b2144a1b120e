// ClassFactoryThread, a thread of its own at normal priority.
//
// Owns the registration of the class object through which callers reach
// the service. It registers the object, then waits without timeout for the
// event "DcomUnInit", which the stop sequence signals; it then withdraws the
// registration and ends, and the stop sequence joins it.
#include "service/com/class_factory_thread.h"

namespace kestrel::service {

platform::AutoResetEvent& DcomUnInitEvent() {
  static platform::AutoResetEvent event("DcomUnInit");
  return event;
}

void ClassFactoryThread(CEngine* /*engine*/) {
  // The class object is registered here once the call interface exists.
  DcomUnInitEvent().Wait(platform::kInfinite);
  // ... and withdrawn here.
}

}  // namespace kestrel::service
