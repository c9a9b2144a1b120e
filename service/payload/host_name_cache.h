// HostNameCache: which host name belongs to which IPv4 address.
//
// A four-level radix tree indexed by the address's bytes in network order
// (first octet first), each level a table of 256 entries made on first use,
// the leaf pointing at the name (at most 511 characters; longer names are
// cut). Entries are only added or replaced, never removed while the cache
// lives.
//
// Names are interned: each distinct name is stored once and every address
// with that name points at the one copy, so an address that alternates
// between names (a shared host) reuses their copies. Memory is bounded by
// the distinct names and the addresses, not by the number of puts.
//
// Only IPv4 addresses are keys: the value kInaddrNone (what inet_addr gives
// for an IPv6 text or anything else that is not IPv4) is never stored nor
// found, and neither is an empty name.
//
// Thread safety: put and get may run on many threads at once. get takes no
// lock: tables and names are published with release stores and never freed
// while the cache lives, so a reader sees either the old name or the new
// one, both valid. put serialises writers with a mutex (a put that repeats
// the stored name takes no lock).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrel::service {

inline constexpr size_t kMaxCachedNameLength = 511;

class HostNameCache {
 public:
  HostNameCache();
  ~HostNameCache();
  HostNameCache(const HostNameCache&) = delete;
  HostNameCache& operator=(const HostNameCache&) = delete;

  // address in network byte order (as inet_addr returns it). The name ends
  // at its first zero byte.
  void put(uint32_t address, std::string_view name);
  // The name, or null. Valid for the cache's lifetime.
  const char* get(uint32_t address) const;

  // The distinct names stored so far.
  size_t name_count() const;

 private:
  struct Table {
    std::atomic<void*> slot[256];
  };
  // The stored copy of name, made when it is new. Under write_mu_.
  const char* Intern(std::string_view name);

  Table root_;
  mutable std::mutex write_mu_;
  std::vector<Table*> tables_;                  // every table made, for the destructor
  std::unordered_set<std::string_view> names_;  // views of the stored copies
};

}  // namespace kestrel::service
