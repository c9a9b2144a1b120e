// A membership filter in front of the site index. It answers "not held"
// for nearly every name the index never took, reading one cache line, so
// the common question about a site that is in no category does not walk
// the tree; it never answers "not held" for a name that was entered.
//
// A blocked Bloom filter: a name sets six bits in one 64-byte block chosen
// by its hash. Bits are only ever set, atomically, so readers need no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kestrel::service {

class SiteFilter {
 public:
  // Sized for `names` names at 16 bits each (at least 4096 bits); more
  // names only make it reject fewer.
  explicit SiteFilter(size_t names);

  // The hash of a name, with ASCII letters folded to lower case.
  static uint64_t Hash(std::string_view name);

  void Insert(uint64_t hash);
  bool MayContain(uint64_t hash) const;
  // Asks for the name's block ahead of MayContain.
  void Prefetch(uint64_t hash) const;

  size_t capacity() const { return capacity_; }
  size_t bytes() const { return (block_mask_ + 1) * sizeof(Block); }

 private:
  struct alignas(64) Block {
    std::atomic<uint64_t> word[8];
  };
  const Block& BlockOf(uint64_t hash) const { return blocks_[(hash >> 32) & block_mask_]; }

  std::unique_ptr<Block[]> blocks_;
  size_t block_mask_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kestrel::service
