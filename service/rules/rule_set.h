// The loaded access rules: 50 rule slots as the rules editor defines them
// (names, ports, host addresses, subnets, time windows, words, categories and
// the no_ flags), the membership of users in them, and the same facts laid
// out for evaluation across all slots at once.
//
// A RuleSet is built aside by LoadRules and published whole; a check holds
// the set it started with until it ends, and a set is freed when the last
// check using it lets go. Only in_time changes after publication (RuleClock).
//
// The evaluation layout gives the answers of the slot-by-slot evaluation
// with a few table reads per request instead of a walk per slot: for every
// fact a 64-bit mask over the slots (bit i = slot i). A name's mask comes
// from one hash lookup of its character codes among every path of every
// slot's NameTrie; an address's from the AND of its six byte-pair masks; a
// port's from one read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrel::service {

inline constexpr int kRuleSlots = 50;
inline constexpr int kMatrixRows = 10000;
inline constexpr int kPortEntries = 66000;
inline constexpr int kMaxWindowsPerDay = 50;
inline constexpr int kWindowsConsulted = 41;
inline constexpr int kWindowTextSize = 20;
inline constexpr int kMaxWords = 20;
inline constexpr int kWordSize = 20;
inline constexpr int kMaxRuleCategories = 50;
inline constexpr int kMaxDomainPatterns = 500;
inline constexpr int kMaxTrieNodes = 300000;
inline constexpr int kNameCodes = 40;

using SlotMask = uint64_t;

// A set of addresses kept as its byte pairs: six tables of 256 x 256, one
// per pair of the four bytes. Here each entry holds one bit per slot, so one
// AddressPairSet answers for all 50 slots at once; an address is in slot i's
// set when bit i is set in all six of its entries.
class AddressPairSet {
 public:
  AddressPairSet();
  // Adds address a0.a1.a2.a3 (bytes in order) to slot's set.
  void Add(int slot, const uint8_t a[4]);
  // Adds the product V0 x V1 x V2 x V3 of one value range per byte.
  void AddRange(int slot, const uint8_t lo[4], const uint8_t hi[4]);
  // The slots whose set holds the address.
  SlotMask Lookup(const uint8_t a[4]) const;

 private:
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  std::vector<SlotMask> table_[6];  // 65536 entries each
};

// Names stored from their last character, one node per character code.
// Node 0 is the roots' holder of no slot; each slot has its own 40 roots.
struct NameTrie {
  std::array<uint32_t, kNameCodes> roots{};  // 0 = no child
};

struct RuleSlot {
  int32_t rule_id = 0;
  int32_t type = 0;
  NameTrie names;
  std::vector<uint8_t> ports;  // kPortEntries bytes
  std::atomic<int32_t> in_time{0};
  char window_starts[7][kMaxWindowsPerDay][kWindowTextSize] = {};
  char window_stops[7][kMaxWindowsPerDay][kWindowTextSize] = {};
  int32_t window_counts[7] = {};
  char words[kMaxWords][kWordSize] = {};
  int32_t word_count = 0;
  int32_t no_hosts = 0, no_monitored = 0, no_ports = 0, no_domains = 0, no_words = 0, no_times = 0,
          no_subnets = 0;
  int32_t categories[kMaxRuleCategories] = {};
  int32_t category_count = 0;

  bool AllNoFlags() const {
    return no_hosts && no_monitored && no_ports && no_domains && no_words && no_times && no_subnets;
  }
};

struct RuleSet {
  RuleSet();
  int slot_count = 0;  // slots in use (rule_id != 0), from 0
  RuleSlot slots[kRuleSlots];
  // The membership matrix: bit i of row u = slot i applies to the user at
  // table index u.
  std::vector<SlotMask> members;  // kMatrixRows entries
  // The tries' nodes, for all slots: 40 children each; node 0 unused.
  std::vector<std::array<uint32_t, kNameCodes>> nodes;
  bool nodes_exhausted = false;

  // Evaluation layout.
  AddressPairSet hosts;
  AddressPairSet subnets;
  std::vector<SlotMask> port_slots;  // kPortEntries entries
  struct CodeHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Every path of every slot's trie (as its codes from the root) -> slots.
  std::unordered_map<std::string, SlotMask, CodeHash, std::equal_to<>> name_paths;
  SlotMask no_name = 0;  // no_hosts, no_monitored and no_domains all 1
  SlotMask no_ports = 0, no_times = 0, no_subnets = 0, no_words = 0;
  SlotMask all_no = 0;  // all seven flags
  SlotMask deny = 0, allow = 0;
  SlotMask has_categories = 0;
  // Per slot: its category indexes below 40 as bits (indexes from 40 on are
  // never found in the site index).
  uint64_t category_bits[kRuleSlots] = {};
  std::atomic<SlotMask> in_time{0};

  // Inserts a name into slot's trie (false when the node list is full).
  bool InsertName(int slot, std::string_view name);
  // Fills name_paths from the tries; after every insertion.
  void IndexNames();
};

// The character code of the name trees (letters 1-26, '-' 27, '.' 28,
// digits 30-39, else 0), as one byte string of a name read from its end.
void NameCodesReversed(std::string_view name, std::string* out);

}  // namespace kestrel::service
