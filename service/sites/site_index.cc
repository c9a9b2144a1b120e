#include "service/sites/site_index.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/huge_pages.h"
#include "service/sites/name_code.h"

namespace kestrel::service {
namespace {

void SetBit(std::atomic<uint32_t>* lo, std::atomic<uint8_t>* hi, int c) {
  if (c < 32) {
    lo->fetch_or(1u << c, std::memory_order_release);
  } else {
    hi->fetch_or(static_cast<uint8_t>(1u << (c - 32)), std::memory_order_release);
  }
}

// The rest of a name (its beginning), read backwards, against a tail text.
bool TailMatches(const char* tail, std::string_view rest) {
  size_t j = 0;
  for (; j < rest.size(); ++j) {
    if (tail[j] == '\0' || tail[j] != AsciiLower(rest[rest.size() - 1 - j])) return false;
  }
  return tail[j] == '\0';
}

// The steps of a walk before the filter is asked: the first ones are the
// hot top of the tree, which hides the wait for the filter's block.
constexpr int kFilterStep = 4;

}  // namespace

SiteIndex::SiteIndex(size_t max_blocks)
    : max_blocks_(max_blocks < kMaxBlocks ? max_blocks : kMaxBlocks) {
  Publish(std::make_unique<SiteFilter>(kDefaultFilterNames));
}

SiteIndex::~SiteIndex() {
  for (size_t i = 0; i < block_count_; ++i)
    platform::UnmapHugePages(blocks_[i].load(), kSiteBlockSize);
}

size_t SiteIndex::Normalise(char* name, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    name[i] = AsciiLower(name[i]);
  }
  size_t dots = 0;
  for (size_t i = 0; i < len; ++i) dots += name[i] == '.';
  if (len >= 4 && std::memcmp(name, "www.", 4) == 0 && dots >= 2) {
    std::memmove(name, name + 4, len - 4);
    len -= 4;
    name[len] = '\0';
  }
  return len;
}

size_t SiteIndex::bytes_reserved() const {
  size_t bytes = block_count_ * kSiteBlockSize;
  for (const auto& f : filters_) bytes += f->bytes();
  return bytes;
}

SiteNode* SiteIndex::Node(uint32_t ref) const {
  return reinterpret_cast<SiteNode*>(blocks_[ref >> kOffsetBits].load(std::memory_order_acquire) +
                                     (ref & ((1u << kOffsetBits) - 1)));
}

const char* SiteIndex::Text(uint32_t ref) const {
  ref &= ~kTailBit;
  return blocks_[ref >> kOffsetBits].load(std::memory_order_acquire) +
         (ref & ((1u << kOffsetBits) - 1));
}

uint32_t SiteIndex::Carve(size_t bytes, size_t align) {
  size_t at = (used_in_block_ + align - 1) & ~(align - 1);
  if (block_count_ == 0 || at + bytes > kSiteBlockSize) {
    if (block_count_ >= max_blocks_) return 0;
    // Huge pages: a walk jumps between lists all over the blocks.
    char* b = static_cast<char*>(platform::MapHugePages(kSiteBlockSize));
    if (b == nullptr) return 0;
    blocks_[block_count_].store(b, std::memory_order_release);
    block_ = block_count_++;
    // Offset 0 of block 0 is never handed out: reference 0 means none.
    at = block_ == 0 ? 4 : 0;
  }
  used_in_block_ = at + bytes;
  return static_cast<uint32_t>((block_ << kOffsetBits) | at);
}

uint32_t SiteIndex::NewNode(uint8_t code, uint32_t down, uint32_t pass_lo, uint8_t pass_hi,
                            uint32_t end_lo, uint8_t end_hi, uint8_t kind) {
  uint32_t ref = Carve(sizeof(SiteNode), 4);
  if (ref == 0) return 0;
  InitNode(ref, code, down, pass_lo, pass_hi, end_lo, end_hi, kind);
  return ref;
}

void SiteIndex::InitNode(uint32_t ref, uint8_t code, uint32_t down, uint32_t pass_lo,
                         uint8_t pass_hi, uint32_t end_lo, uint8_t end_hi, uint8_t kind) {
  SiteNode* n = new (Node(ref)) SiteNode;
  n->down.store(down, std::memory_order_relaxed);
  n->next.store(0, std::memory_order_relaxed);
  n->pass_lo.store(pass_lo, std::memory_order_relaxed);
  n->end_lo.store(end_lo, std::memory_order_relaxed);
  n->pass_hi.store(pass_hi, std::memory_order_relaxed);
  n->end_hi.store(end_hi, std::memory_order_relaxed);
  n->kind.store(kind, std::memory_order_relaxed);
  n->code = code;
  nodes_.fetch_add(1, std::memory_order_relaxed);
}

uint32_t SiteIndex::NewTail(std::string_view walked_rest) {
  uint32_t ref = Carve(walked_rest.size() + 1, 1);
  if (ref == 0) return 0;
  char* t = const_cast<char*>(Text(ref));
  std::memcpy(t, walked_rest.data(), walked_rest.size());
  t[walked_rest.size()] = '\0';
  return ref | kTailBit;
}

const SiteNode* SiteIndex::FindNode(uint32_t r, uint8_t code) const {
  if (r == 0) return nullptr;
  const SiteNode* n = Node(r);
  for (;;) {
    uint8_t here = n->code;
    // Lists are in ascending order of code.
    if (here >= code) return here == code ? n : nullptr;
    uint32_t next = n->next.load(std::memory_order_acquire);
    // Most lists were carved as one run: when the next node is the adjacent
    // one, its address is known before `next` is read, so the processor can
    // run ahead along the list.
    if (__builtin_expect(next == r + sizeof(SiteNode), 1)) {
      r = next;
      ++n;
    } else if (next == 0) {
      return nullptr;
    } else {
      r = next;
      n = Node(r);
    }
  }
}

std::atomic<uint32_t>* SiteIndex::Place(std::atomic<uint32_t>* head, uint8_t code,
                                        uint32_t* found) {
  *found = 0;
  std::atomic<uint32_t>* link = head;
  for (uint32_t r = link->load(std::memory_order_relaxed); r != 0;
       r = link->load(std::memory_order_relaxed)) {
    uint8_t here = Node(r)->code;
    if (here == code) {
      *found = r;
      break;
    }
    if (here > code) break;
    link = &Node(r)->next;
  }
  return link;
}

void SiteIndex::Split(SiteNode* n) {
  uint32_t down = n->down.load(std::memory_order_relaxed);
  if (!(down & kTailBit)) return;
  const char* tail = Text(down);
  size_t len = std::strlen(tail);
  uint32_t pass_lo = n->pass_lo.load(std::memory_order_relaxed);
  uint8_t pass_hi = n->pass_hi.load(std::memory_order_relaxed);
  uint32_t child;
  if (len > 1) {
    uint32_t rest = NewTail(std::string_view(tail + 1, len - 1));
    child = rest == 0 ? 0 : NewNode(NameCode(tail[0]), rest, pass_lo, pass_hi, 0, 0, 2);
  } else {
    child = NewNode(NameCode(tail[0]), 0, pass_lo, pass_hi, pass_lo, pass_hi, 1);
  }
  if (child == 0) return;  // out of space: the tail stays as it was
  n->kind.store(1, std::memory_order_relaxed);
  n->down.store(child, std::memory_order_release);
}

void SiteIndex::Add(std::string_view name, int c) {
  if (c < 0 || c >= kIndexedCategories || name.empty()) return;
  // The characters in walking order: the name from its end, up to the
  // first character without a code.
  char walked[SiteBatch::kMaxName + 1];
  size_t n = name.size() < sizeof walked ? name.size() : sizeof walked - 1;
  size_t length = 0;
  for (; length < n; ++length) {
    walked[length] = AsciiLower(name[name.size() - 1 - length]);
    if (NameCode(walked[length]) == 0) break;
  }
  if (!AddWalked(walked, length, length == n, c)) NoteDropped(1);
}

bool SiteIndex::AddWalked(const char* walked, size_t n, bool whole, int c) {
  if (n == 0) return true;
  if (whole) {
    // Into the filter before any node is linked: a reader that finds the
    // new path also passes the filter.
    char forward[SiteBatch::kMaxName];
    for (size_t i = 0; i < n; ++i) forward[i] = walked[n - 1 - i];
    FilterInsert(std::string_view(forward, n));
  }
  // A name cut short by a character of code 0 leaves its path up to there
  // with pass bits only: it never becomes a tail, which would make the name
  // (or its cut form) a member.
  std::atomic<uint32_t>* list = &root_;
  SiteNode* node = nullptr;
  uint32_t bit_lo = c < 32 ? 1u << c : 0;
  uint8_t bit_hi = c < 32 ? 0 : static_cast<uint8_t>(1u << (c - 32));
  for (size_t i = 0; i < n; ++i) {
    uint8_t code = NameCode(walked[i]);
    if (node != nullptr) list = &node->down;
    uint32_t found;
    std::atomic<uint32_t>* link = Place(list, code, &found);
    bool last = i + 1 == n;
    if (found == 0) {
      uint32_t ref;
      if (!last && node != nullptr && whole) {
        uint32_t tail = NewTail(std::string_view(walked + i + 1, n - i - 1));
        ref = tail == 0 ? 0 : NewNode(code, tail, bit_lo, bit_hi, 0, 0, 2);
      } else if (!last || !whole) {
        // The root's nodes, and the path of a cut name, are inner nodes.
        ref = NewNode(code, 0, bit_lo, bit_hi, 0, 0, 1);
      } else {
        ref = NewNode(code, 0, bit_lo, bit_hi, bit_lo, bit_hi, 1);
      }
      // Out of space: a name cut by a character without a code is never
      // found anyway, so only a whole one counts as dropped.
      if (ref == 0) return !whole;
      // Built whole before it is linked: a reader sees the list with or
      // without it, and either is whole.
      Node(ref)->next.store(link->load(std::memory_order_relaxed), std::memory_order_relaxed);
      link->store(ref, std::memory_order_release);
      if (Node(ref)->kind.load(std::memory_order_relaxed) == 2 || last) return true;
      node = Node(ref);
      continue;
    }
    node = Node(found);
    // A tail reached here opens up before it takes this name's bit: its
    // pass bits describe its own rest of a name, which this name may leave.
    Split(node);
    if (node->down.load(std::memory_order_relaxed) & kTailBit) return !whole;  // out of space
    SetBit(&node->pass_lo, &node->pass_hi, c);
    if (last) {
      if (whole) SetBit(&node->end_lo, &node->end_hi, c);
      return true;
    }
  }
  return true;
}

bool SiteIndex::Contains(std::string_view name, int c) const {
  if (c < 0 || c >= kIndexedCategories) return false;
  return Walk(name, uint64_t{1} << c) != 0;
}

uint64_t SiteIndex::Membership(std::string_view name) const {
  return Walk(name, (uint64_t{1} << kIndexedCategories) - 1);
}

uint64_t SiteIndex::Walk(std::string_view name, uint64_t mask) const {
  auto bits = [](const std::atomic<uint32_t>& lo, const std::atomic<uint8_t>& hi) {
    return uint64_t{lo.load(std::memory_order_acquire)} |
           (uint64_t{hi.load(std::memory_order_acquire)} << 32);
  };
  if (name.empty()) return 0;
  const SiteFilter* filter = filter_.load(std::memory_order_acquire);
  uint64_t hash = SiteFilter::Hash(name);
  filter->Prefetch(hash);
  const char* begin = name.data();
  const char* p = begin + name.size();
  uint32_t list = root_.load(std::memory_order_acquire);
  for (int step = 1; p != begin; ++step) {
    // Only a "no" of the filter counts: a name it may hold is settled by
    // the tree.
    if (step == kFilterStep && !filter->MayContain(hash)) return 0;
    --p;
    const SiteNode* node = FindNode(list, NameCode(*p));
    if (node == nullptr) return 0;
    // Every node on the way must carry the index's pass bit.
    mask &= bits(node->pass_lo, node->pass_hi);
    if (mask == 0) return 0;
    uint32_t down = node->down.load(std::memory_order_acquire);
    if (down & kTailBit) {
      return TailMatches(Text(down), std::string_view(begin, static_cast<size_t>(p - begin))) ? mask
                                                                                              : 0;
    }
    if (p == begin) return mask & bits(node->end_lo, node->end_hi);
    list = down;
  }
  return 0;
}

void SiteIndex::FilterInsert(std::string_view name) {
  if (++filter_names_ > filter_limit_ && !NewFilter(2 * filter_names_)) {
    // The full filter stays (it only turns away fewer names); the next try
    // waits for twice as many.
    filter_limit_ = 2 * filter_names_;
  }
  filter_.load(std::memory_order_relaxed)->Insert(SiteFilter::Hash(name));
}

bool SiteIndex::NewFilter(size_t names) {
  auto filter = std::make_unique<SiteFilter>(names);
  if (!filter->usable()) return false;
  char path[2 * SiteBatch::kMaxName + 2];
  FilterTree(root_.load(std::memory_order_relaxed), path, 0, filter.get());
  Publish(std::move(filter));
  return true;
}

void SiteIndex::Publish(std::unique_ptr<SiteFilter> filter) {
  filter_limit_ = filter->capacity();
  filter_.store(filter.get(), std::memory_order_release);
  filters_.push_back(std::move(filter));
}

// Enters every name held below `list` (path: the walked characters above
// it) into the filter.
void SiteIndex::FilterTree(uint32_t list, char* path, size_t depth, SiteFilter* filter) const {
  if (depth >= SiteBatch::kMaxName) return;
  auto enter = [&](size_t walked) {
    char forward[2 * SiteBatch::kMaxName + 2];
    for (size_t i = 0; i < walked; ++i) forward[i] = path[walked - 1 - i];
    filter->Insert(SiteFilter::Hash(std::string_view(forward, walked)));
  };
  for (uint32_t r = list; r != 0; r = Node(r)->next.load(std::memory_order_relaxed)) {
    const SiteNode* node = Node(r);
    path[depth] = CodeChar(node->code);
    uint32_t down = node->down.load(std::memory_order_relaxed);
    if (down & kTailBit) {
      const char* tail = Text(down);
      size_t len = strnlen(tail, SiteBatch::kMaxName);
      std::memcpy(path + depth + 1, tail, len);
      enter(depth + 1 + len);
      continue;
    }
    if (node->end_lo.load(std::memory_order_relaxed) != 0 ||
        node->end_hi.load(std::memory_order_relaxed) != 0) {
      enter(depth + 1);
    }
    if (down != 0) FilterTree(down, path, depth + 1, filter);
  }
}

void SiteIndex::Clear() {
  // Readers may still walk the old tree, so its memory stays; new names are
  // carved after it.
  root_.store(0, std::memory_order_release);
  // Should no new filter be had, the old one stays: it still holds the old
  // names, for which the empty tree answers.
  NewFilter(kDefaultFilterNames);
  filter_names_ = 0;
}

}  // namespace kestrel::service
