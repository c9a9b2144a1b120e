/*
 * Keeps names cut to 255 characters in a hash set for lookup and in a deque in arrival order. Once
 * the deque outgrows capacity, its oldest name leaves both, and a capacity of 0 keeps nothing.
 */
#include "service/sites/asked_sites.h"

namespace kestrel::service {

bool AskedSites::Contains(std::string_view name) const {
  if (name.size() > kMaxAskedSiteLength) name = name.substr(0, kMaxAskedSiteLength);
  std::lock_guard<std::mutex> lock(mu_);
  return names_.find(name) != names_.end();
}

void AskedSites::Add(std::string_view name) {
  if (capacity_ == 0) return;
  if (name.size() > kMaxAskedSiteLength) name = name.substr(0, kMaxAskedSiteLength);
  std::lock_guard<std::mutex> lock(mu_);
  // A name already held is not moved to the back.
  if (!names_.emplace(name).second) return;
  order_.emplace_back(name);
  if (order_.size() > capacity_) {
    if (auto it = names_.find(std::string_view(order_.front())); it != names_.end()) {
      names_.erase(it);
    }
    order_.pop_front();
  }
}

void AskedSites::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  names_.clear();
  order_.clear();
}

size_t AskedSites::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return names_.size();
}

}  // namespace kestrel::service
