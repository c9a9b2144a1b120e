/*
 * Implements the user table's lock-free reads and mutex-guarded appends, plus a linear scan for
 * groups. Appends store the record pointer, then its index slot, then the count, each with release
 * order. A reader that sees an index entry or the count therefore sees a complete record.
 */
#include "service/accounts/user_table.h"

#include <cstring>

namespace kestrel::service {

UserTable::UserTable() {
  for (auto& r : records_) r.store(nullptr, std::memory_order_relaxed);
  for (auto& s : index_) s.store(-1, std::memory_order_relaxed);
}

UserTable::~UserTable() {
  int n = count_.load();
  for (int i = 0; i < n; ++i) delete records_[i].load();
}

uint32_t UserTable::Hash(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

int UserTable::FindInIndex(std::string_view name) const {
  // Cut the same way AppendLocked cuts, so an over-long name finds the record stored under its cut
  // form.
  if (name.size() >= kUserNameSize) name = name.substr(0, kUserNameSize - 1);
  uint32_t slot = Hash(name) & (kIndexSlots - 1);
  for (uint32_t probe = 0; probe < kIndexSlots; ++probe) {
    int32_t i = index_[slot].load(std::memory_order_acquire);
    // Slots are never emptied, so an empty slot ends the probe sequence.
    if (i < 0) return -1;
    const _IPSTAT* r = records_[i].load(std::memory_order_acquire);
    // The two tests together demand exact equality: a stored "abc" matches "ab" over 2 bytes, but
    // username[2] is 'c', not the terminator.
    if (std::strncmp(r->username, name.data(), name.size()) == 0 &&
        r->username[name.size()] == '\0') {
      return i;
    }
    slot = (slot + 1) & (kIndexSlots - 1);
  }
  return -1;
}

int UserTable::FindUserByName(std::string_view name) const {
  int i = FindInIndex(name);
  return i < 0 ? kUserNotFound : i;
}

int UserTable::AppendLocked(std::string_view name) {
  int n = count_.load(std::memory_order_relaxed);
  if (n >= kMaxUsers) return -1;
  if (name.size() >= kUserNameSize) name = name.substr(0, kUserNameSize - 1);
  auto* r = new _IPSTAT();
  std::memcpy(r->username, name.data(), name.size());
  r->username[name.size()] = '\0';
  records_[n].store(r, std::memory_order_release);
  // The index keeps the first record of each name.
  if (FindInIndex(name) < 0) {
    uint32_t slot = Hash(name) & (kIndexSlots - 1);
    while (index_[slot].load(std::memory_order_relaxed) >= 0) slot = (slot + 1) & (kIndexSlots - 1);
    index_[slot].store(n, std::memory_order_release);
  }
  count_.store(n + 1, std::memory_order_release);
  return n;
}

int UserTable::Append(std::string_view name) {
  std::lock_guard<std::mutex> lock(append_mu_);
  return AppendLocked(name);
}

int UserTable::FindOrAppend(std::string_view name) {
  int i = FindInIndex(name);
  if (i >= 0) return i;
  std::lock_guard<std::mutex> lock(append_mu_);
  // A thread that lost the race for the mutex finds the winner's record here.
  i = FindInIndex(name);
  return i >= 0 ? i : AppendLocked(name);
}

int UserTable::FindById(int32_t user_id) const {
  int n = count();
  for (int i = 0; i < n; ++i) {
    // A user_id of 0 matches the first unregistered record.
    if (records_[i].load(std::memory_order_acquire)->user_id.load() == user_id) return i;
  }
  return -1;
}

int GroupTable::Find(int32_t group_id) const {
  for (int i = 0; i < kMaxGroups; ++i) {
    if (slots_[i].group_id == group_id) return i;
  }
  return -1;
}

}  // namespace kestrel::service
