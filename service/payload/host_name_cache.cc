#include "service/payload/host_name_cache.h"

#include <cstring>

#include "platform/names.h"

namespace kestrel::service {

HostNameCache::HostNameCache() {
  for (auto& s : root_.slot) s.store(nullptr, std::memory_order_relaxed);
}

HostNameCache::~HostNameCache() {
  for (Table* t : tables_) delete t;
  for (std::string_view n : names_) delete[] n.data();
}

const char* HostNameCache::Intern(std::string_view name) {
  if (auto it = names_.find(name); it != names_.end()) return it->data();
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  names_.insert(std::string_view(copy, name.size()));
  return copy;
}

void HostNameCache::put(uint32_t address, std::string_view name) {
  if (address == platform::kInaddrNone || name.empty()) return;
  name = name.substr(0, strnlen(name.data(), name.size()));
  if (name.size() > kMaxCachedNameLength) name = name.substr(0, kMaxCachedNameLength);
  if (name.empty()) return;
  // Most puts repeat what the cache already holds (every request to a host
  // names it again): those need no lock and no new memory.
  if (const char* current = get(address); current != nullptr && name == current) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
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
  // The replaced name stays stored: a reader may still hold it, and the
  // address may take it again.
  t->slot[bytes[3]].store(const_cast<char*>(Intern(name)), std::memory_order_release);
}

const char* HostNameCache::get(uint32_t address) const {
  // put never stores at kInaddrNone, so its leaf stays empty: no test here.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  const Table* t = &root_;
  for (int level = 0; level < 3; ++level) {
    t = static_cast<const Table*>(t->slot[bytes[level]].load(std::memory_order_acquire));
    if (t == nullptr) return nullptr;
  }
  return static_cast<const char*>(t->slot[bytes[3]].load(std::memory_order_acquire));
}

size_t HostNameCache::name_count() const {
  std::lock_guard<std::mutex> lock(write_mu_);
  return names_.size();
}

}  // namespace kestrel::service
