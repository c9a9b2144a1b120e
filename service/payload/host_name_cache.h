// HostNameCache: which host name belongs to which IPv4 address.
//
// A four-level radix tree indexed by the address's bytes in network order
// (first octet first), each level a table of 256 entries made on first use,
// the leaf holding the name (at most 511 characters; longer names are cut).
// Entries are only added or replaced, never removed while the cache lives.
//
// Thread safety: put and get may run on many threads at once. get takes no
// lock: tables and names are published with release stores and never freed
// while the cache lives, so a reader sees either the old name or the new
// one, both valid. put serialises writers with a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace kestrel::service {

inline constexpr size_t kMaxCachedNameLength = 511;

class HostNameCache {
 public:
  HostNameCache();
  ~HostNameCache();
  HostNameCache(const HostNameCache&) = delete;
  HostNameCache& operator=(const HostNameCache&) = delete;

  // address in network byte order (as inet_addr returns it).
  void put(uint32_t address, std::string_view name);
  // The name, or null. Valid for the cache's lifetime.
  const char* get(uint32_t address) const;

 private:
  struct Table {
    std::atomic<void*> slot[256];
  };
  Table root_;
  std::mutex write_mu_;
  std::vector<Table*> tables_;  // every table made, for the destructor
  std::vector<char*> names_;    // every name stored, replaced ones too
};

}  // namespace kestrel::service
