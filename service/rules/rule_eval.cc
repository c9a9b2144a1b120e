// EvaluateRules: the rules in slot order, the last that acts decides.
//
// The per-slot tests of the rules are answered from masks over all slots
// (see rule_set.h), computed once per request and only when a slot needs
// them. The category test normalises the host name in place exactly when
// and as often as the step-by-step evaluation would (once per category it
// asks about, in a slot with categories whose other tests do not already
// make it act), and every later test sees the normalised name, so the
// answers are those of the step-by-step form; the equivalence is checked by
// a test against that form.
#include <cstring>
#include <string>

#include "platform/names.h"
#include "service/rules/rules.h"

namespace kestrel::service {
namespace {

class Request {
 public:
  Request(const RuleSet& set, char* host, uint32_t address, const char* path)
      : set_(set), host_(host), address_(address), path_(path != nullptr ? path : "") {}

  // D for all slots: the name test, or else the address test.
  SlotMask NameOrAddress() {
    if (!have_d_) {
      uint8_t a[4];
      std::memcpy(a, &address_, 4);
      d_ = set_.no_name | NameMask() | set_.hosts.Lookup(a);
      have_d_ = true;
    }
    return d_;
  }

  // W for one slot: a word in the name, or else in the path.
  bool Words(const RuleSlot& s) const {
    for (int w = 0; w < s.word_count; ++w) {
      if (std::strstr(host_, s.words[w]) != nullptr) return true;
    }
    for (int w = 0; w < s.word_count; ++w) {
      if (std::strstr(path_, s.words[w]) != nullptr) return true;
    }
    return false;
  }

  // The category test of one slot: SiteInCategory for each of the slot's
  // categories in list order, until one holds the name. Each call normalises
  // the name once (lower case, a leading "www." dropped when the name has
  // two dots), so "www.www.play.test" loses one prefix per call, never two
  // in one; which categories hold the name is looked up once for each form
  // the name takes.
  bool CategoryTest(int slot, bool in_time, Categories* categories) {
    const RuleSlot& s = set_.slots[slot];
    for (int k = 0; k < s.category_count; ++k) {
      NormaliseOnce();
      if (categories == nullptr) return false;
      // Once the name changes no more, the answer only matters inside the
      // rule's time.
      if (settled_ && !in_time) return false;
      // Settled at the first call (the usual case): every category of the
      // slot asks about the same name, one AND answers them all.
      if (settled_ && k == 0) return (Membership(categories) & set_.category_bits[slot]) != 0;
      int c = s.categories[k];
      if (c >= 0 && c < kIndexedCategories && ((Membership(categories) >> c) & 1) != 0) {
        return true;
      }
    }
    return false;
  }

 private:
  SlotMask NameMask() {
    uint32_t dotted = platform::InetAddr(host_);
    if (dotted != platform::kInaddrNone) {
      uint8_t a[4];
      std::memcpy(a, &dotted, 4);
      return set_.hosts.Lookup(a);
    }
    if (host_[0] == '\0') return ~SlotMask{0};  // an empty name is consumed at once
    codes_.clear();
    NameCodesReversed(host_, &codes_);
    auto it = set_.name_paths.find(std::string_view(codes_));
    return it == set_.name_paths.end() ? 0 : it->second;
  }

  // One SiteInCategory call's normalisation of the name in place.
  void NormaliseOnce() {
    if (settled_) return;
    size_t len = std::strlen(host_);
    size_t now = SiteIndex::Normalise(host_, len);
    if (now != len) {  // "www." went: the name's answers change
      have_d_ = false;
      have_categories_ = false;
    }
    // Normalising again would change nothing unless another "www." can go.
    size_t dots = 0;
    if (now >= 4 && std::memcmp(host_, "www.", 4) == 0) {
      for (size_t i = 0; i < now; ++i) dots += host_[i] == '.';
    }
    settled_ = dots < 2;
  }

  // The category slots that hold the name as it stands.
  uint64_t Membership(Categories* categories) {
    if (!have_categories_) {
      category_mask_ = categories->NormalisedCategoryMask(host_);
      have_categories_ = true;
    }
    return category_mask_;
  }

  const RuleSet& set_;
  char* host_;
  uint32_t address_;
  const char* path_;
  bool have_d_ = false;
  bool settled_ = false;  // normalising the name changes it no more
  bool have_categories_ = false;
  uint64_t category_mask_ = 0;
  SlotMask d_ = 0;
  std::string codes_;
};

}  // namespace

int EvaluateRuleSet(const RuleSet& set, int user_index, int port, char* host, uint32_t address,
                    const char* path, Categories* categories) {
  if (user_index < 0 || user_index >= kMatrixRows || host == nullptr) return 0;
  SlotMask candidates = set.members[static_cast<size_t>(user_index)] & (set.deny | set.allow);
  if (candidates == 0) return 0;
  SlotMask t = set.no_times | set.in_time.load(std::memory_order_acquire);
  SlotMask p = set.no_ports;
  if (port >= 0 && port < kPortEntries) p |= set.port_slots[static_cast<size_t>(port)];
  uint8_t a[4];
  std::memcpy(a, &address, 4);
  SlotMask s = set.no_subnets | set.subnets.Lookup(a);
  Request req(set, host, address, path);
  bool denied = false;
  for (SlotMask rest = candidates; rest != 0; rest &= rest - 1) {
    int i = __builtin_ctzll(rest);
    SlotMask bit = SlotMask{1} << i;
    bool is_deny = (set.deny & bit) != 0;
    if (is_deny == denied) continue;  // a deny while denied, an allow while allowed
    const RuleSlot& slot = set.slots[i];
    bool in_time = (t & bit) != 0;
    bool has_categories = (set.has_categories & bit) != 0;
    bool acts;
    if (set.all_no & bit) {
      acts = has_categories ? (req.CategoryTest(i, in_time, categories) && in_time) : true;
    } else {
      bool conj = in_time && (p & bit) && (s & bit) && (req.NameOrAddress() & bit) &&
                  ((set.no_words & bit) || req.Words(slot));
      if (conj) {
        acts = true;
      } else {
        acts = has_categories && req.CategoryTest(i, in_time, categories) && in_time;
      }
    }
    if (acts) denied = is_deny;
  }
  return denied ? 1 : 0;
}

int Rules::EvaluateRules(int user_index, int port, char* host, uint32_t address, const char* path,
                         Categories* categories) const {
  std::shared_ptr<const RuleSet> set = Current();  // kept until this check ends
  return EvaluateRuleSet(*set, user_index, port, host, address, path, categories);
}

}  // namespace kestrel::service
