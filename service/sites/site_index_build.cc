// Filling the site index from many names at once. The names are sorted into
// the tree one step at a time (a partition on the code of the step's
// character), which makes each child list known whole before it is carved:
// its nodes are carved as one run, in ascending order of code, and the
// tails and subtrees below it follow it in memory.
#include <algorithm>
#include <cstring>
#include <utility>

#include "service/sites/name_code.h"
#include "service/sites/site_index.h"

namespace kestrel::service {

void SiteBatch::Reserve(size_t names, size_t bytes) {
  entries_.reserve(names);
  text_.reserve(bytes);
}

void SiteBatch::Add(std::string_view name, int c) {
  if (c < 0 || c >= kIndexedCategories || name.empty()) return;
  size_t n = std::min(name.size(), kMaxName);
  size_t at = text_.size();
  if (at + n > UINT32_MAX) return;  // offsets are 32-bit
  text_.resize(at + n);
  char* walked = text_.data() + at;
  size_t length = 0;
  for (; length < n; ++length) {
    walked[length] = AsciiLower(name[name.size() - 1 - length]);
    if (NameCode(walked[length]) == 0) break;
  }
  text_.resize(at + length);
  if (length == 0) return;
  entries_.push_back({static_cast<uint32_t>(at), static_cast<uint16_t>(length),
                      static_cast<uint8_t>(c), static_cast<uint8_t>(length == n)});
}

struct SiteIndex::BuildScratch {
  std::vector<SiteBatch::Entry> entries;
  std::vector<SiteBatch::Entry> moved;
  std::vector<uint8_t> codes;
  const char* text = nullptr;
};

void SiteIndex::AddAll(const SiteBatch& batch) {
  const auto& entries = batch.entries_;
  if (entries.empty()) return;
  if (root_.load(std::memory_order_relaxed) != 0) {
    for (const SiteBatch::Entry& e : entries) {
      if (!AddWalked(batch.text_.data() + e.offset, e.length, e.whole != 0, e.category)) {
        NoteDropped(1);
      }
    }
    return;
  }
  BuildScratch s;
  s.entries = entries;
  s.moved.resize(entries.size());
  s.codes.resize(entries.size());
  s.text = batch.text_.data();
  uint32_t head = BuildList(s, 0, entries.size(), 0);
  // The filter, sized with room for the names learnt later; it is published
  // first, and nothing of the new tree was reachable until the last store.
  size_t whole = 0;
  for (const SiteBatch::Entry& e : entries) whole += e.whole;
  auto filter = std::make_unique<SiteFilter>(std::max(2 * whole, kDefaultFilterNames));
  bool own_filter = filter->usable();
  if (!own_filter) {
    // Its memory could not be had: the names go into the current filter
    // (which, should it fill up, is replaced from the tree, so the tree is
    // published first).
    root_.store(head, std::memory_order_release);
  }
  char forward[SiteBatch::kMaxName];
  for (const SiteBatch::Entry& e : entries) {
    if (!e.whole) continue;
    const char* walked = batch.text_.data() + e.offset;
    for (size_t i = 0; i < e.length; ++i) forward[i] = walked[e.length - 1 - i];
    std::string_view name(forward, e.length);
    if (own_filter) {
      filter->Insert(SiteFilter::Hash(name));
    } else {
      FilterInsert(name);
    }
  }
  if (own_filter) {
    Publish(std::move(filter));
    filter_names_ = whole;
    root_.store(head, std::memory_order_release);
  }
}

// The child list of a node whose names share their first `depth` walked
// characters; every entry in [lo, hi) has more characters than that.
uint32_t SiteIndex::BuildList(BuildScratch& s, size_t lo, size_t hi, size_t depth) {
  SiteBatch::Entry* e = s.entries.data();
  uint32_t count[41] = {};
  for (size_t i = lo; i < hi; ++i) {
    uint8_t code = NameCode(s.text[e[i].offset + depth]);
    s.codes[i] = code;
    ++count[code];
  }
  uint32_t start[41];
  uint32_t kinds = 0;
  for (uint32_t code = 1, at = 0; code <= 40; ++code) {
    start[code] = at;
    at += count[code];
    kinds += count[code] != 0;
  }
  uint32_t first = Carve(kinds * sizeof(SiteNode), 4);
  if (first == 0) {
    // Out of space: these names are not entered.
    size_t whole = 0;
    for (size_t i = lo; i < hi; ++i) whole += e[i].whole;
    NoteDropped(whole);
    return 0;
  }
  for (size_t i = lo; i < hi; ++i) s.moved[lo + start[s.codes[i]]++] = e[i];
  std::copy(s.moved.begin() + static_cast<ptrdiff_t>(lo),
            s.moved.begin() + static_cast<ptrdiff_t>(hi), e + lo);

  // First the run's nodes, and the texts of its tails right after it, where
  // a walk that reads the run finds them close by; then the subtrees.
  uint32_t ending[41];
  uint32_t ref = first;
  size_t a = lo;
  for (uint8_t code = 1; code <= 40; ++code) {
    if (count[code] == 0) continue;
    size_t b = a + count[code];
    // The names that end at this node go first; the rest continue below.
    uint64_t pass = 0, end = 0;
    size_t rest = a;
    for (size_t i = a; i < b; ++i) {
      uint64_t bit = uint64_t{1} << e[i].category;
      pass |= bit;
      if (e[i].length == depth + 1) {
        if (e[i].whole) end |= bit;
        std::swap(e[i], e[rest++]);
      }
    }
    ending[code] = static_cast<uint32_t>(rest - a);
    InitNode(ref, code, 0, static_cast<uint32_t>(pass), static_cast<uint8_t>(pass >> 32),
             static_cast<uint32_t>(end), static_cast<uint8_t>(end >> 32), 1);
    if (rest < b && b - a == 1 && e[a].whole && depth > 0) {
      // One name goes on alone: the rest of it is this node's tail (out of
      // space, the name stays cut here).
      const SiteBatch::Entry& only = e[a];
      uint32_t tail =
          NewTail(std::string_view(s.text + only.offset + depth + 1, only.length - depth - 1));
      if (tail != 0) {
        Node(ref)->down.store(tail, std::memory_order_relaxed);
        Node(ref)->kind.store(2, std::memory_order_relaxed);
      } else {
        NoteDropped(1);
      }
      ending[code] = UINT32_MAX;  // nothing to build below
    }
    a = b;
    ref += sizeof(SiteNode);
    if (a < hi) Node(ref - sizeof(SiteNode))->next.store(ref, std::memory_order_relaxed);
  }
  ref = first;
  a = lo;
  for (uint8_t code = 1; code <= 40; ++code) {
    if (count[code] == 0) continue;
    size_t b = a + count[code];
    size_t rest = a + ending[code];
    if (ending[code] != UINT32_MAX && rest < b) {
      Node(ref)->down.store(BuildList(s, rest, b, depth + 1), std::memory_order_relaxed);
    }
    a = b;
    ref += sizeof(SiteNode);
  }
  return first;
}

}  // namespace kestrel::service
