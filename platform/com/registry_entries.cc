/*
 * Keeps process-wide tables of marshallable interfaces and registered class objects behind one
 * mutex. The tables are function-local statics, built on first use. Registering an interface again
 * by iid replaces its entry. Class objects are keyed by cookie, and a lookup by clsid returns the
 * first match.
 */
#include "platform/com/registry_entries.h"

#include <mutex>
#include <vector>

namespace kestrel::com {
namespace {

struct InterfaceEntry {
  const InterfaceDesc* desc;
  StubFunction stub;
};
struct ClassEntry {
  uint32_t cookie;
  Guid clsid;
  IClassFactory* factory;
};

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
std::vector<InterfaceEntry>& Interfaces() {
  static std::vector<InterfaceEntry> v;
  return v;
}
std::vector<ClassEntry>& Classes() {
  static std::vector<ClassEntry> v;
  return v;
}
uint32_t g_next_cookie = 1;

}  // namespace

void RegisterInterface(const InterfaceDesc* desc, StubFunction stub) {
  std::lock_guard<std::mutex> lock(Mu());
  for (InterfaceEntry& e : Interfaces()) {
    if (e.desc->iid == desc->iid) {
      e = {desc, stub};
      return;
    }
  }
  Interfaces().push_back({desc, stub});
}

const InterfaceDesc* FindInterfaceDesc(const Guid& iid) {
  std::lock_guard<std::mutex> lock(Mu());
  for (const InterfaceEntry& e : Interfaces()) {
    if (e.desc->iid == iid) return e.desc;
  }
  return nullptr;
}

StubFunction FindStub(const Guid& iid) {
  std::lock_guard<std::mutex> lock(Mu());
  for (const InterfaceEntry& e : Interfaces()) {
    if (e.desc->iid == iid) return e.stub;
  }
  return nullptr;
}

uint32_t RegisterClassObject(const Guid& clsid, IClassFactory* factory) {
  // This reference belongs to the table until RevokeClassObject releases it.
  factory->AddRef();
  std::lock_guard<std::mutex> lock(Mu());
  // Cookies start at 1, so 0 stays free to mean failure.
  uint32_t cookie = g_next_cookie++;
  Classes().push_back({cookie, clsid, factory});
  return cookie;
}

void RevokeClassObject(uint32_t cookie) {
  IClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(Mu());
    auto& v = Classes();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        v.erase(it);
        break;
      }
    }
  }
  // Release runs after the mutex is dropped, so code it runs can call these functions without
  // deadlocking on the non-recursive mutex.
  if (factory != nullptr) factory->Release();
}

IClassFactory* FindClassObject(const Guid& clsid) {
  std::lock_guard<std::mutex> lock(Mu());
  for (const ClassEntry& e : Classes()) {
    if (e.clsid == clsid) {
      // The reference is added while the mutex is held, so a concurrent revoke cannot free the
      // factory before the caller gets it. The caller must Release it.
      e.factory->AddRef();
      return e.factory;
    }
  }
  return nullptr;
}

}  // namespace kestrel::com
