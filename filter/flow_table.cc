/*
 * Implements the fixed-size, open-addressed flow table. Home hashes a key to its first slot, Find
 * and Insert probe forward from there, and EraseAt closes the gap a removal leaves so later probes
 * still reach their entries. used_ marks which slots are occupied, kept apart from slots_, so a
 * default Flow is never taken for an empty slot.
 */
#include "filter/flow_table.h"

#include <netinet/in.h>

#include "filter/packet_view.h"

namespace kestrel::filter {

FlowTable::FlowTable(size_t capacity) {
  if (capacity > kMaxFlowCapacity) capacity = kMaxFlowCapacity;
  // Rounds the capacity up to a power of two, at least 8, so mask_ can stand in for a modulo: a
  // capacity of 1000 gives 1024 slots.
  size_t n = 8;
  while (n < capacity) n <<= 1;
  slots_.resize(n);
  used_.assign(n, 0);
  mask_ = n - 1;
  // One slot in eight stays free (1024 slots hold at most 896 flows), so every probe loop in Find
  // and Insert meets an empty slot and ends.
  limit_ = n - n / 8;
}

size_t FlowTable::Home(const FlowKey& k) const {
  uint64_t h = (uint64_t{k.local_addr} << 32 | k.remote_addr) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t{k.local_port} << 24 | uint64_t{k.remote_port} << 8 | k.protocol) *
       0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return static_cast<size_t>(h) & mask_;
}

Flow* FlowTable::Find(const FlowKey& key) {
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    if (!used_[i]) return nullptr;
    if (slots_[i].key == key) return &slots_[i];
  }
}

Flow* FlowTable::Insert(const FlowKey& key, uint32_t now) {
  if (size_ >= limit_) return nullptr;
  size_t i = Home(key);
  while (used_[i]) i = (i + 1) & mask_;
  used_[i] = 1;
  slots_[i] = Flow{};
  slots_[i].key = key;
  slots_[i].last_seen = now;
  ++size_;
  return &slots_[i];
}

void FlowTable::EraseAt(size_t hole) {
  slots_[hole] = Flow{};
  used_[hole] = 0;
  --size_;
  // Moves back every following entry whose home lies at or before the hole
  // (cyclically), so lookups never meet a gap before their entry.
  for (size_t j = (hole + 1) & mask_; used_[j]; j = (j + 1) & mask_) {
    size_t home = Home(slots_[j].key);
    // Tests whether home lies cyclically at or before the hole. With 8 slots, hole 6 and j 1 after
    // wrapping, an entry homed at 5 moves back, but one homed at 0 stays.
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (!movable) continue;
    slots_[hole] = std::move(slots_[j]);
    used_[hole] = 1;
    slots_[j] = Flow{};
    used_[j] = 0;
    hole = j;
  }
}

bool FlowTable::Remove(const FlowKey& key) {
  Flow* f = Find(key);
  if (f == nullptr) return false;
  EraseAt(static_cast<size_t>(f - slots_.data()));
  return true;
}

bool FlowTable::NoteTcpFlags(Flow* flow, uint8_t flags, bool outgoing) {
  if ((flags & kTcpRst) != 0) flow->closed = true;
  if ((flags & kTcpFin) != 0) (outgoing ? flow->fin_out : flow->fin_in) = true;
  if (flow->fin_out && flow->fin_in) flow->closed = true;
  return flow->closed;
}

uint32_t FlowTable::NoteTcpPayload(Flow* flow, uint32_t seq, uint32_t size, bool outgoing,
                                   uint32_t* unseen) {
  int way = outgoing ? 0 : 1;
  uint32_t end = seq + size;
  if (unseen != nullptr) {
    // The signed difference survives sequence wrap: an end of 0xFFFFFFF0 and a seq of 0x10 give a
    // gap of 32.
    int32_t gap = static_cast<int32_t>(seq - flow->end[way]);
    *unseen = flow->have_end[way] && gap > 0 ? static_cast<uint32_t>(gap) : 0;
  }
  if (!flow->have_end[way]) {
    flow->have_end[way] = true;
    flow->end[way] = end;
    return size;
  }
  // With a reported end of 1000, a segment at seq 900 of size 300 ends at 1200, so beyond is 200
  // and 200 new bytes are counted.
  int32_t beyond = static_cast<int32_t>(end - flow->end[way]);
  if (beyond <= 0) return 0;
  flow->end[way] = end;
  return static_cast<uint32_t>(beyond) < size ? static_cast<uint32_t>(beyond) : size;
}

size_t FlowTable::Sweep(uint32_t now) {
  size_t removed = 0;
  for (size_t i = 0; i < slots_.size();) {
    if (used_[i]) {
      const Flow& f = slots_[i];
      // The unsigned subtraction gives the right idle time even when the tick counter wraps
      // between last_seen and now.
      uint32_t idle = now - f.last_seen;
      uint32_t limit = f.closed                        ? kClosedLingerMs
                       : f.key.protocol == IPPROTO_TCP ? kTcpIdleMs
                                                       : kUdpIdleMs;
      if (idle > limit) {
        EraseAt(i);
        ++removed;
        continue;  // an entry may have moved into slot i
      }
    }
    ++i;
  }
  return removed;
}

}  // namespace kestrel::filter
