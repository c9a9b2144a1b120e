/*
 * Hashes a site name with ASCII letters folded to lower case, eight bytes at a time, and keeps a
 * power-of-two array of 64-byte blocks. The hash's bits from 32 up pick the block. Its product
 * with a fixed odd constant gives six 9-bit positions, so Insert and MayContain set and test the
 * same six bits of one block for one hash.
 */
#include "service/site_filter.h"

#include <cstring>

namespace kestrel::service {
namespace {

// Setting 0x20 in every byte lower-cases ASCII letters and leaves digits,
// "-" and "." as they are.
constexpr uint64_t kFold = 0x2020202020202020ull;

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// The six bit positions (0..511) within the block, from the hash's low bits.
template <typename F>
void ForEachBit(uint64_t hash, F f) {
  uint64_t bits = hash * 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 6; ++i, bits >>= 9) f(static_cast<unsigned>(bits & 511));
}

}  // namespace

SiteFilter::SiteFilter(size_t names) {
  size_t bits = 4096;
  while (bits / 16 < names && bits < (size_t{1} << 40)) bits <<= 1;
  size_t blocks = bits / 512;
  blocks_.reset(new Block[blocks]());  // zeroed
  block_mask_ = blocks - 1;
  capacity_ = bits / 16;
}

uint64_t SiteFilter::Hash(std::string_view name) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ (w | kFold)) * 0x9fb21c651e98df25ull;
    h ^= h >> 29;
  }
  if (i < name.size()) {
    uint64_t w = 0;
    size_t rest = name.size() - i;
    std::memcpy(&w, name.data() + i, rest);
    // Only the rest bytes are folded, so the zero padding stays zero: rest 3 keeps the low 24
    // bits.
    w |= kFold & (~uint64_t{0} >> (64 - 8 * rest));
    h = (h ^ w) * 0x9fb21c651e98df25ull;
  }
  return Mix(h);
}

void SiteFilter::Insert(uint64_t hash) {
  Block& b = blocks_[(hash >> 32) & block_mask_];
  ForEachBit(hash, [&](unsigned bit) {
    b.word[bit >> 6].fetch_or(uint64_t{1} << (bit & 63), std::memory_order_relaxed);
  });
}

bool SiteFilter::MayContain(uint64_t hash) const {
  const Block& b = BlockOf(hash);
  bool all = true;
  ForEachBit(hash, [&](unsigned bit) {
    all &= (b.word[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
  });
  return all;
}

void SiteFilter::Prefetch(uint64_t hash) const { __builtin_prefetch(&BlockOf(hash)); }

}  // namespace kestrel::service
