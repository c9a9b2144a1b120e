/*
 * Builds and fills the blocked filter: the constructor maps zeroed blocks whose count is a power
 * of two, Hash folds a name case-insensitively into 64 bits, and Insert sets four bits in the
 * block picked by the hash's upper half.
 */
#include "service/sites/site_filter.h"

#include <cstring>
#include <new>

#include "platform/huge_pages.h"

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

}  // namespace

SiteFilter::SiteFilter(size_t names) {
  size_t bits = 4096;
  while (bits / 8 < names && bits < (size_t{1} << 40)) bits <<= 1;
  size_t blocks = bits / 512;
  void* memory = platform::MapHugePages(blocks * sizeof(Block));
  if (memory == nullptr) return;
  blocks_ = new (memory) Block[blocks];  // the mapping is zeroed
  // The block count is a power of two, so this mask picks a block.
  block_mask_ = blocks - 1;
  capacity_ = bits / 8;
}

SiteFilter::~SiteFilter() { platform::UnmapHugePages(blocks_, bytes()); }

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
    // Folds only the `rest` loaded bytes, so the zero padding stays zero; rest=3 keeps the low 24
    // bits.
    w |= kFold & (~uint64_t{0} >> (64 - 8 * rest));
    h = (h ^ w) * 0x9fb21c651e98df25ull;
  }
  return Mix(h);
}

void SiteFilter::Insert(uint64_t hash) {
  if (blocks_ == nullptr) return;
  Block& b = blocks_[(hash >> 32) & block_mask_];
  uint64_t bits = BitSeed(hash);
  for (int i = 0; i < kBitsPerName; ++i, bits >>= 9) {
    unsigned bit = static_cast<unsigned>(bits & 511);
    // The upper three bits of the 9-bit position pick one of eight words, and the lower six pick
    // the bit.
    b.word[bit >> 6].fetch_or(uint64_t{1} << (bit & 63), std::memory_order_relaxed);
  }
}

}  // namespace kestrel::service
