// A membership filter in front of the site index. It answers "not held"
// for nearly every name the index never took, reading one cache line, so
// the common question about a site that is in no category does not walk
// the tree; it never answers "not held" for a name that was entered.
//
// A blocked Bloom filter: a name sets four bits in one 64-byte block chosen
// by its hash. Bits are only ever set, atomically, so readers need no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel::service {

class SiteFilter {
 public:
  // Sized for `names` names at 8 bits each (at least 4096 bits); more
  // names only make it reject fewer. Should the memory not be had, the
  // filter is not usable() and takes every name for one it may hold.
  explicit SiteFilter(size_t names);
  ~SiteFilter();
  SiteFilter(const SiteFilter&) = delete;
  SiteFilter& operator=(const SiteFilter&) = delete;

  // The hash of a name, with ASCII letters folded to lower case.
  static uint64_t Hash(std::string_view name);

  void Insert(uint64_t hash);
  bool MayContain(uint64_t hash) const {
    if (blocks_ == nullptr) return true;
    const Block& b = BlockOf(hash);
    uint64_t bits = BitSeed(hash);
    for (int i = 0; i < kBitsPerName; ++i, bits >>= 9) {
      unsigned bit = static_cast<unsigned>(bits & 511);
      if (!((b.word[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1)) return false;
    }
    return true;
  }
  // Asks for the name's block ahead of MayContain.
  void Prefetch(uint64_t hash) const {
    if (blocks_ != nullptr) __builtin_prefetch(&BlockOf(hash));
  }

  bool usable() const { return blocks_ != nullptr; }
  size_t capacity() const { return capacity_; }
  // Mapped outside the heap, on huge pages where it is large enough.
  size_t bytes() const { return blocks_ == nullptr ? 0 : (block_mask_ + 1) * sizeof(Block); }

 private:
  static constexpr int kBitsPerName = 4;
  struct alignas(64) Block {
    std::atomic<uint64_t> word[8];
  };
  const Block& BlockOf(uint64_t hash) const { return blocks_[(hash >> 32) & block_mask_]; }
  // The name's bit positions (0..511 in its block), nine bits each.
  static uint64_t BitSeed(uint64_t hash) { return hash * 0x9e3779b97f4a7c15ull; }

  Block* blocks_ = nullptr;
  size_t block_mask_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kestrel::service
