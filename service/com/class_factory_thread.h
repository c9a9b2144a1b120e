// ClassFactoryThread: keeps the call interface's class object registered
// from before RUNNING until the stop sequence signals "DcomUnInit".
#pragma once

#include <future>

#include "platform/event.h"
#include "service/engine/engine.h"

namespace kestrel::service {

// The process-wide "DcomUnInit" event.
platform::AutoResetEvent& DcomUnInitEvent();

// Registers the class object (which opens the endpoint), tells *registered
// (when given) whether the call interface listens, and holds the
// registration until "DcomUnInit". When the local socket cannot listen it
// reports an error event and ends at once; when only TCP cannot, a warning
// event says that TCP is off. Callers' refusals, failed authentications and
// malformed frames become warning events.
void ClassFactoryThread(CEngine* engine, std::promise<bool>* registered);

}  // namespace kestrel::service
