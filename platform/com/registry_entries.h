// What the call interface keeps per class and per process: the interfaces
// this process can marshal (description and stub), and the class objects
// registered by CLSID.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/com/interface_desc.h"
#include "platform/com/unknown.h"

namespace kestrel::com {

// Runs one method on an object that implements the interface: unpacks args
// (outs hold the caller's values and receive the results) and returns the
// method's HRESULT.
using StubFunction = HRESULT (*)(void* itf, const MethodDesc& method, Args& args);

void RegisterInterface(const InterfaceDesc* desc, StubFunction stub);
const InterfaceDesc* FindInterfaceDesc(const Guid& iid);
StubFunction FindStub(const Guid& iid);

// Class objects. Register adds a reference and returns a nonzero cookie;
// Revoke releases it. Find returns the object with a reference added, or null.
uint32_t RegisterClassObject(const Guid& clsid, IClassFactory* factory);
void RevokeClassObject(uint32_t cookie);
IClassFactory* FindClassObject(const Guid& clsid);

}  // namespace kestrel::com
