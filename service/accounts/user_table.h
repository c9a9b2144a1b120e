// The user table and the group table.
//
// Users: at most kMaxUsers records, each allocated on its own and never
// moved or freed while the table lives, addressed by index through an array
// of pointers whose filled length is an atomic count. Readers fetch a record
// by index without a lock; appends are serialised by a mutex and publish the
// record before the count. An index by name (open addressing over record
// indexes, first record of a name only) finds every record; a lookup reads
// the index without a lock and allocates nothing.
//
// Groups: exactly kMaxGroups slots, filled once at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "service/accounts/user_record.h"

namespace kestrel::service {

class UserTable {
 public:
  UserTable();
  ~UserTable();
  UserTable(const UserTable&) = delete;
  UserTable& operator=(const UserTable&) = delete;

  int count() const { return count_.load(std::memory_order_acquire); }
  // The record at index i (0 <= i < count()).
  _IPSTAT& at(int i) { return *records_[i].load(std::memory_order_acquire); }

  // The first record whose username equals name (byte for byte), or
  // kUserNotFound.
  int FindUserByName(std::string_view name) const;
  // Appends a record for name (cut to 2047 bytes), unless the table is full:
  // then -1. The record's other fields are as a new record's.
  int Append(std::string_view name);
  // The index of name's first record, appending one when there is none;
  // -1 when the table is full. Two threads asking for one new name get one
  // record.
  int FindOrAppend(std::string_view name);
  // The first record with this user_id, or -1.
  int FindById(int32_t user_id) const;

 private:
  static constexpr uint32_t kIndexSlots = 16384;  // a power of two above kMaxUsers
  static uint32_t Hash(std::string_view name);
  int AppendLocked(std::string_view name);
  int FindInIndex(std::string_view name) const;

  std::atomic<_IPSTAT*> records_[kMaxUsers];
  std::atomic<int> count_{0};
  std::atomic<int32_t> index_[kIndexSlots];  // record index, -1 = empty slot
  std::mutex append_mu_;
};

class GroupTable {
 public:
  GroupRecord& slot(int i) { return slots_[i]; }
  // The first slot with this group_id, or -1.
  int Find(int32_t group_id) const;

 private:
  GroupRecord slots_[kMaxGroups];
};

}  // namespace kestrel::service
