/*
 * Keeps site names in a tree walked from each name's last character, one node per character code,
 * with siblings chained through next. Nodes and tail texts are carved from malloc'd blocks and
 * named by 32-bit references, the block number above kOffsetBits and the offset below, so
 * reference 0 means none. Pass bits hold the categories of names going through a node, and end
 * bits hold those of names ending there. A down reference with kTailBit points at the unsplit rest
 * of one name. Writers fill a node before a release store publishes it, so readers walk with
 * acquire loads and no lock.
 */
#include "service/site_index.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "service/name_code.h"

namespace kestrel::service {
namespace {

// Categories below 32 go to the 32-bit word and the rest to bit c-32 of the byte: c = 35 sets bit
// 3.
void SetBit(std::atomic<uint32_t>* lo, std::atomic<uint8_t>* hi, int c) {
  if (c < 32) {
    lo->fetch_or(1u << c, std::memory_order_release);
  } else {
    hi->fetch_or(static_cast<uint8_t>(1u << (c - 32)), std::memory_order_release);
  }
}

bool HasBit(const std::atomic<uint32_t>& lo, const std::atomic<uint8_t>& hi, int c) {
  if (c < 32) return (lo.load(std::memory_order_acquire) >> c) & 1u;
  return (hi.load(std::memory_order_acquire) >> (c - 32)) & 1u;
}

// The rest of a name (its beginning), read backwards, against a tail text.
bool TailMatches(const char* tail, std::string_view rest) {
  // The tail holds its characters in walking order and in lower case, so rest "mail" matches tail
  // "liam". The tail must end exactly where rest does.
  size_t j = 0;
  for (; j < rest.size(); ++j) {
    char want =
        static_cast<char>(std::tolower(static_cast<unsigned char>(rest[rest.size() - 1 - j])));
    if (tail[j] == '\0' || tail[j] != want) return false;
  }
  return tail[j] == '\0';
}

}  // namespace

SiteIndex::SiteIndex() = default;

SiteIndex::~SiteIndex() {
  for (size_t i = 0; i < block_count_; ++i) std::free(blocks_[i].load());
}

size_t SiteIndex::Normalise(char* name, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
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
  // Rounds up to a power-of-two align. The rest of a block too full for the request is left
  // unused, and a fresh block is taken.
  size_t at = (used_in_block_ + align - 1) & ~(align - 1);
  if (block_count_ == 0 || at + bytes > kSiteBlockSize) {
    // Returns 0, the null reference, when the block table is full or malloc fails.
    if (block_count_ >= kMaxBlocks) return 0;
    char* b = static_cast<char*>(std::malloc(kSiteBlockSize));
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
  // Relaxed stores are enough here: Link and Split publish the reference with a release store only
  // after the node is filled.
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
  return ref;
}

uint32_t SiteIndex::NewTail(std::string_view walked_rest) {
  // The text is copied as given, already lower case and reversed by Add or Split, and is
  // terminated. The returned reference carries kTailBit.
  uint32_t ref = Carve(walked_rest.size() + 1, 1);
  if (ref == 0) return 0;
  char* t = const_cast<char*>(Text(ref));
  std::memcpy(t, walked_rest.data(), walked_rest.size());
  t[walked_rest.size()] = '\0';
  return ref | kTailBit;
}

uint32_t SiteIndex::Find(uint32_t head, uint8_t code) const {
  // A linear scan of the sibling list. Add never makes a node with code 0, so a character outside
  // the code set finds nothing.
  for (uint32_t r = head; r != 0; r = Node(r)->next.load(std::memory_order_acquire)) {
    if (Node(r)->code == code) return r;
  }
  return 0;
}

void SiteIndex::Link(std::atomic<uint32_t>* head, uint32_t node) {
  // New nodes go first in their list: readers that already hold the old
  // head walk the old list, which is still whole.
  Node(node)->next.store(head->load(std::memory_order_relaxed), std::memory_order_relaxed);
  head->store(node, std::memory_order_release);
}

void SiteIndex::Split(SiteNode* n) {
  // Only a node whose down is a tail is opened. The tail's first character becomes a child that
  // inherits the node's pass bits. When that was the last character, the child also takes them as
  // end bits; otherwise it keeps the other characters as its own tail, so tail "liam" gives child
  // 'l' with tail "iam".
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
  // The child is filled before down switches to it, so readers see either the old tail or the
  // whole child.
  n->down.store(child, std::memory_order_release);
}

void SiteIndex::Add(std::string_view name, int c) {
  if (c < 0 || c >= kIndexedCategories || name.empty()) return;
  // The characters in walking order: the name from its end.
  char walked[1024];
  // Names of 1024 characters or more are cut to their last 1023 characters.
  size_t n = name.size() < sizeof walked ? name.size() : sizeof walked - 1;
  for (size_t i = 0; i < n; ++i) {
    walked[i] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(name[name.size() - 1 - i])));
  }
  std::atomic<uint32_t>* list = &root_;
  SiteNode* node = nullptr;
  for (size_t i = 0; i < n; ++i) {
    uint8_t code = NameCode(walked[i]);
    if (code == 0) return;
    if (node != nullptr) list = &node->down;
    uint32_t found = Find(list->load(std::memory_order_relaxed), code);
    if (found == 0) {
      uint32_t ref;
      bool last = i + 1 == n;
      uint32_t bit_lo = c < 32 ? 1u << c : 0;
      uint8_t bit_hi = c < 32 ? 0 : static_cast<uint8_t>(1u << (c - 32));
      // Example with an empty tree: "ab.com" walks as "moc.ba". 'm' becomes a root node, then 'o'
      // becomes a node whose tail is "c.ba", and Add returns.
      if (!last && node != nullptr) {
        uint32_t tail = NewTail(std::string_view(walked + i + 1, n - i - 1));
        ref = tail == 0 ? 0 : NewNode(code, tail, bit_lo, bit_hi, 0, 0, 2);
      } else if (!last) {
        // The root's nodes are always inner nodes.
        ref = NewNode(code, 0, bit_lo, bit_hi, 0, 0, 1);
      } else {
        ref = NewNode(code, 0, bit_lo, bit_hi, bit_lo, bit_hi, 1);
      }
      if (ref == 0) return;
      Link(list, ref);
      if (!last && node == nullptr) {
        node = Node(ref);
        continue;
      }
      return;
    }
    node = Node(found);
    // A tail reached here opens up before it takes this name's bit: its
    // pass bits describe its own rest of a name, which this name may leave.
    Split(node);
    // Split could not carve the child, so the name is left out.
    if (node->down.load(std::memory_order_relaxed) & kTailBit) return;  // out of space
    SetBit(&node->pass_lo, &node->pass_hi, c);
    if (i + 1 == n) {
      SetBit(&node->end_lo, &node->end_hi, c);
      return;
    }
  }
}

bool SiteIndex::Contains(std::string_view name, int c) const {
  if (c < 0 || c >= kIndexedCategories || name.empty()) return false;
  uint32_t list = root_.load(std::memory_order_acquire);
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t code = NameCode(name[name.size() - 1 - i]);
    uint32_t r = Find(list, code);
    if (r == 0) return false;
    const SiteNode* node = Node(r);
    // A missing pass bit means no name of category c goes on through this node.
    if (!HasBit(node->pass_lo, node->pass_hi, c)) return false;
    uint32_t down = node->down.load(std::memory_order_acquire);
    if (down & kTailBit) {
      return TailMatches(Text(down), name.substr(0, name.size() - 1 - i));
    }
    if (i + 1 == name.size()) return HasBit(node->end_lo, node->end_hi, c);
    list = down;
  }
  return false;
}

uint64_t SiteIndex::Membership(std::string_view name) const {
  if (name.empty()) return 0;
  auto bits = [](const std::atomic<uint32_t>& lo, const std::atomic<uint8_t>& hi) {
    return uint64_t{lo.load(std::memory_order_acquire)} |
           (uint64_t{hi.load(std::memory_order_acquire)} << 32);
  };
  // Starts with every indexed category and keeps only those in the pass bits at each step: pass
  // bits {3,5} followed by end bits {5} leave 1 << 5.
  uint64_t mask = (uint64_t{1} << kIndexedCategories) - 1;
  uint32_t list = root_.load(std::memory_order_acquire);
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t code = NameCode(name[name.size() - 1 - i]);
    uint32_t r = Find(list, code);
    if (r == 0) return 0;
    const SiteNode* node = Node(r);
    mask &= bits(node->pass_lo, node->pass_hi);
    if (mask == 0) return 0;
    uint32_t down = node->down.load(std::memory_order_acquire);
    if (down & kTailBit) {
      return TailMatches(Text(down), name.substr(0, name.size() - 1 - i)) ? mask : 0;
    }
    if (i + 1 == name.size()) return mask & bits(node->end_lo, node->end_hi);
    list = down;
  }
  return 0;
}

void SiteIndex::Clear() {
  // Readers may still walk the old tree, so its memory stays; new names are
  // carved after it.
  root_.store(0, std::memory_order_release);
}

}  // namespace kestrel::service
