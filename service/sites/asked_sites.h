// The sites asked of the category service in this run whose answer the site
// index cannot show: a name with a character outside the index's code set
// (the index never finds it), or one whose categories all sit in slots that
// do not count as known (slot 0 of a service category, slots from 40 on).
// Remembering them keeps the promise of one request per site per run.
//
// Bounded: at most kMaxAskedSites names of at most 255 characters; when it
// is full the oldest name is forgotten (and would be asked once more).
//
// Thread safety: every member takes the set's own mutex, which is held only
// for the set operation itself, never during a remote lookup.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrel::service {

inline constexpr size_t kMaxAskedSites = 8192;
inline constexpr size_t kMaxAskedSiteLength = 255;

class AskedSites {
 public:
  explicit AskedSites(size_t capacity = kMaxAskedSites) : capacity_(capacity) {}

  bool Contains(std::string_view name) const;
  // Remembers the name (cut to 255 characters), forgetting the oldest one
  // when the set is full.
  void Add(std::string_view name);
  void Clear();
  size_t size() const;

 private:
  // Lookups by string_view, without a copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  const size_t capacity_;
  mutable std::mutex mu_;
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;  // guarded by mu_
  std::deque<std::string> order_;                                 // oldest first; guarded by mu_
};

}  // namespace kestrel::service
