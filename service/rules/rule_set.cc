/*
 * Builds the evaluation tables of a rule set. AddressPairSet keeps one slot bit per byte-pair
 * entry for host and subnet addresses. Each slot's names go into tries whose nodes all live in
 * RuleSet::nodes. Every InsertName must come before IndexNames, which walks each slot's trie and
 * keys every path's code string into name_paths; NameCodesReversed builds the matching key from a
 * request's name.
 */
#include "service/rules/rule_set.h"

#include "service/sites/name_code.h"

namespace kestrel::service {

AddressPairSet::AddressPairSet() {
  for (auto& t : table_) t.assign(65536, 0);
}

void AddressPairSet::Add(int slot, const uint8_t a[4]) {
  SlotMask bit = SlotMask{1} << slot;
  for (int p = 0; p < 6; ++p) {
    table_[p][(a[kPairs[p][0]] << 8) | a[kPairs[p][1]]] |= bit;
  }
}

void AddressPairSet::AddRange(int slot, const uint8_t lo[4], const uint8_t hi[4]) {
  SlotMask bit = SlotMask{1} << slot;
  for (int p = 0; p < 6; ++p) {
    int i = kPairs[p][0], j = kPairs[p][1];
    for (int x = lo[i]; x <= hi[i]; ++x) {
      for (int y = lo[j]; y <= hi[j]; ++y) table_[p][(x << 8) | y] |= bit;
    }
  }
}

SlotMask AddressPairSet::Lookup(const uint8_t a[4]) const {
  // Starts from every slot and ANDs in one entry per pair, stopping early once no slot is left.
  SlotMask m = ~SlotMask{0};
  for (int p = 0; p < 6 && m != 0; ++p) m &= table_[p][(a[kPairs[p][0]] << 8) | a[kPairs[p][1]]];
  return m;
}

RuleSet::RuleSet() : members(kMatrixRows, 0), port_slots(kPortEntries, 0) {
  nodes.reserve(1024);
  nodes.push_back({});  // node 0: "no child"
  for (RuleSlot& s : slots) s.ports.assign(kPortEntries, 0);
}

bool RuleSet::InsertName(int slot, std::string_view name) {
  std::array<uint32_t, kNameCodes>* children = &slots[slot].names.roots;
  for (size_t i = name.size(); i-- > 0;) {
    uint8_t code = NameCode(name[i]);
    uint32_t next = (*children)[code];
    if (next == 0) {
      // Nodes already added for this name's earlier-read characters stay in the trie when the list
      // fills.
      if (nodes.size() > kMaxTrieNodes) {
        nodes_exhausted = true;
        return false;
      }
      next = static_cast<uint32_t>(nodes.size());
      (*children)[code] = next;
      nodes.push_back({});
    }
    children = &nodes[next];
  }
  return true;
}

void RuleSet::IndexNames() {
  name_paths.clear();
  std::string path;
  struct Frame {
    const std::array<uint32_t, kNameCodes>* children;
    int next_code;
  };
  for (int s = 0; s < slot_count; ++s) {
    SlotMask bit = SlotMask{1} << s;
    std::vector<Frame> stack{{&slots[s].names.roots, 0}};
    path.clear();
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next_code >= kNameCodes) {
        stack.pop_back();
        if (!path.empty()) path.pop_back();
        continue;
      }
      int code = f.next_code++;
      uint32_t child = (*f.children)[static_cast<size_t>(code)];
      if (child == 0) continue;
      path.push_back(static_cast<char>(code));
      // Every node's path is keyed, not only whole names, so a name that is the ending of a stored
      // name also finds the slot.
      name_paths[path] |= bit;
      stack.push_back({&nodes[child], 0});
    }
  }
}

void NameCodesReversed(std::string_view name, std::string* out) {
  out->clear();
  for (size_t i = name.size(); i-- > 0;) out->push_back(static_cast<char>(NameCode(name[i])));
}

}  // namespace kestrel::service
