// The site index: which site names belong to which of the first 40
// category slots, for all categories in one tree.
//
// Names are held from their last character to their first. A node is 20
// bytes: two 32-bit references (first child or tail text; next sibling),
// the pass and end bits of category indexes 0..31 and 32..39, its kind and
// its character code. Where a name shares no further path with another,
// the rest of it is kept as one text in a tail node, expanded into single
// nodes only when a later name needs the path. Nodes and texts are carved
// from 5 MB blocks and never freed while the index lives; references are
// block and offset numbers, which is what keeps a node at 20 bytes.
//
// In front of the tree a filter (SiteFilter) turns away most names that
// were never entered before their walk reaches the cold part of the tree.
//
// A name that cannot be entered whole because no block can be had (the
// mapping fails, or the index holds its most blocks) is dropped, never
// found, and counted: dropped_names() tells the caller, which reports it.
//
// Every child list is kept in ascending order of code, so a scan stops at
// the first larger code. An index filled from many names at once (AddAll)
// lays each child list out as one run of adjacent nodes, followed by the
// subtrees below it, so a walk reads few cache lines; a name added later is
// linked into its lists wherever its nodes were carved.
//
// Thread safety: one writer at a time (the caller serialises writers);
// readers run at any time without a lock. A writer builds every new node
// fully before it links it with a release store, and turns a tail node into
// an inner one by replacing its `down` word (which carries the kind in its
// top bit) in one store, so a reader sees either the old or the new path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "service/sites/site_filter.h"

namespace kestrel::service {

inline constexpr int kIndexedCategories = 40;
inline constexpr size_t kSiteBlockSize = 0x500000;

struct SiteNode {
  std::atomic<uint32_t> down;  // kind 1: first child; kind 2 (top bit set): tail text
  std::atomic<uint32_t> next;  // next sibling
  std::atomic<uint32_t> pass_lo;
  std::atomic<uint32_t> end_lo;
  std::atomic<uint8_t> pass_hi;
  std::atomic<uint8_t> end_hi;
  std::atomic<uint8_t> kind;  // 1 inner, 2 tail (for inspection; readers use down)
  uint8_t code;
};
static_assert(sizeof(SiteNode) == 20, "the index's nodes are 20 bytes");

// Names gathered for SiteIndex::AddAll: each kept lower-cased in walking
// order (from its last character) in one buffer, with its category index.
class SiteBatch {
 public:
  static constexpr size_t kMaxName = 1023;

  void Reserve(size_t names, size_t bytes);
  // Like SiteIndex::Add: indexes outside 0..39 and empty names are dropped.
  void Add(std::string_view name, int c);
  size_t size() const { return entries_.size(); }

 private:
  friend class SiteIndex;
  struct Entry {
    uint32_t offset;  // of the walked name in text_
    uint16_t length;  // walked characters before the first of code 0
    uint8_t category;
    uint8_t whole;  // 1: no character of code 0, the name ends here
  };
  static_assert(sizeof(Entry) == 8);
  std::vector<Entry> entries_;
  std::vector<char> text_;
};

class SiteIndex {
 public:
  // At most 256 blocks of 5 MB (what the node references can address);
  // max_blocks lowers that bound (tests use it to run out of memory).
  static constexpr size_t kMaxBlocks = size_t{1} << (31 - 23);
  explicit SiteIndex(size_t max_blocks = kMaxBlocks);
  ~SiteIndex();
  SiteIndex(const SiteIndex&) = delete;
  SiteIndex& operator=(const SiteIndex&) = delete;

  // Lower-cases the name in place and drops a leading "www." when the name
  // has at least two dots; returns the normalised length.
  static size_t Normalise(char* name, size_t len);

  // Enters the (normalised) name under category index c (0..39; others are
  // ignored). A character of code 0 ends the insertion where it stands: the
  // path up to it stays, without an end, and the name is never found.
  void Add(std::string_view name, int c);
  // Enters every name of the batch. Into an empty index this builds the
  // whole tree aside and publishes it in one store; otherwise the names are
  // added one by one.
  void AddAll(const SiteBatch& batch);
  // Exact membership of the (normalised) name under c.
  bool Contains(std::string_view name, int c) const;
  // The category indexes (bit c, 0..39) under which the name is held: one
  // walk answering Contains for every index at once.
  uint64_t Membership(std::string_view name) const;
  // Forgets every name (the old nodes stay allocated for readers).
  void Clear();

  // The blocks of nodes and texts and the filters, all mapped outside the
  // heap.
  size_t bytes_reserved() const;
  size_t filter_bytes() const { return filter_.load()->bytes(); }
  size_t node_count() const { return nodes_.load(); }
  // Names (with no character outside the code set) dropped since the index
  // was made because no block could be had for their nodes; Clear keeps the
  // count.
  size_t dropped_names() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  static constexpr uint32_t kTailBit = 0x80000000u;
  static constexpr int kOffsetBits = 23;  // 5 MB < 8 MB
  // The filter of a new index; it grows as names come.
  static constexpr size_t kDefaultFilterNames = 65536;
  static_assert(kMaxBlocks == size_t{1} << (31 - kOffsetBits));

  SiteNode* Node(uint32_t ref) const;
  const char* Text(uint32_t ref) const;
  uint32_t Carve(size_t bytes, size_t align);  // 0 when out of space
  uint32_t NewNode(uint8_t code, uint32_t down, uint32_t pass_lo, uint8_t pass_hi, uint32_t end_lo,
                   uint8_t end_hi, uint8_t kind);
  void InitNode(uint32_t ref, uint8_t code, uint32_t down, uint32_t pass_lo, uint8_t pass_hi,
                uint32_t end_lo, uint8_t end_hi, uint8_t kind);
  uint32_t NewTail(std::string_view walked_rest);
  // The node of `code` in the list starting at `head`, or null.
  inline const SiteNode* FindNode(uint32_t head, uint8_t code) const;
  // The indexes of `mask` under which the name is held.
  uint64_t Walk(std::string_view name, uint64_t mask) const;
  // The link a node of `code` belongs at in the list (the head or a
  // predecessor's `next`), and the node already there with that code.
  std::atomic<uint32_t>* Place(std::atomic<uint32_t>* head, uint8_t code, uint32_t* found);
  void Split(SiteNode* n);
  // False when the name was dropped for want of a block.
  bool AddWalked(const char* walked, size_t length, bool whole, int c);
  void NoteDropped(size_t names) { dropped_.fetch_add(names, std::memory_order_relaxed); }
  // Counts a name entered in the filter, replacing the filter by one twice
  // the size, filled from the tree, when it is full.
  void FilterInsert(std::string_view name);
  // A new filter for at least `names`, holding every name of the tree, in
  // place of the current one; false when its memory cannot be had.
  bool NewFilter(size_t names);
  void Publish(std::unique_ptr<SiteFilter> filter);
  void FilterTree(uint32_t list, char* path, size_t depth, SiteFilter* filter) const;
  struct BuildScratch;
  uint32_t BuildList(BuildScratch& s, size_t lo, size_t hi, size_t depth);

  // A fixed table, so readers never see it move while a block is added.
  std::atomic<char*> blocks_[kMaxBlocks] = {};
  const size_t max_blocks_;
  size_t block_count_ = 0;
  size_t used_in_block_ = 0;
  size_t block_ = 0;  // the block being carved
  std::atomic<uint32_t> root_{0};
  std::atomic<size_t> nodes_{0};
  std::atomic<size_t> dropped_{0};
  // Replaced filters stay allocated (as the nodes do) for readers that
  // still hold them.
  std::vector<std::unique_ptr<SiteFilter>> filters_;
  std::atomic<SiteFilter*> filter_{nullptr};
  size_t filter_names_ = 0;  // entered since the tree was empty
  size_t filter_limit_ = 0;  // the count at which the filter is replaced
};

}  // namespace kestrel::service
