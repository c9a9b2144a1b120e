// ClassFactoryThread: keeps the call interface's class object registered
// from shortly after RUNNING until the stop sequence signals "DcomUnInit".
#pragma once

#include "platform/event.h"
#include "service/engine/engine.h"

namespace kestrel::service {

// The process-wide "DcomUnInit" event.
platform::AutoResetEvent& DcomUnInitEvent();

void ClassFactoryThread(CEngine* engine);

}  // namespace kestrel::service
