#include "service/payload/host_name_cache.h"

#include <cstring>

namespace kestrel::service {

HostNameCache::HostNameCache() {
  for (auto& s : root_.slot) s.store(nullptr, std::memory_order_relaxed);
}

HostNameCache::~HostNameCache() {
  for (Table* t : tables_) delete t;
  for (char* n : names_) delete[] n;
}

void HostNameCache::put(uint32_t address, std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  if (name.size() > kMaxCachedNameLength) name = name.substr(0, kMaxCachedNameLength);
  // Most puts repeat what the cache already holds (every request to a host
  // names it again): those need no lock, no copy and no new memory.
  if (const char* current = get(address); current != nullptr && name == current) return;
  std::lock_guard<std::mutex> lock(write_mu_);
  Table* t = &root_;
  for (int level = 0; level < 3; ++level) {
    void* next = t->slot[bytes[level]].load(std::memory_order_acquire);
    if (next == nullptr) {
      auto* fresh = new Table;
      for (auto& s : fresh->slot) s.store(nullptr, std::memory_order_relaxed);
      tables_.push_back(fresh);
      t->slot[bytes[level]].store(fresh, std::memory_order_release);
      next = fresh;
    }
    t = static_cast<Table*>(next);
  }
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  names_.push_back(copy);
  // The replaced name stays allocated: a reader may still hold it.
  t->slot[bytes[3]].store(copy, std::memory_order_release);
}

const char* HostNameCache::get(uint32_t address) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  const Table* t = &root_;
  for (int level = 0; level < 3; ++level) {
    t = static_cast<const Table*>(t->slot[bytes[level]].load(std::memory_order_acquire));
    if (t == nullptr) return nullptr;
  }
  return static_cast<const char*>(t->slot[bytes[3]].load(std::memory_order_acquire));
}

}  // namespace kestrel::service
