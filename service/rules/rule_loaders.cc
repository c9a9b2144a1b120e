#include "service/rules/rule_loaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/names.h"
#include "service/rules/rule_statements.h"

namespace kestrel::service {
namespace {

using db::HostAddressKind;
using db::ResourceKind;
using db::RuleObjectKind;

// Runs one of the rule's statements (its id bound as the only parameter)
// and calls row() for each row; returns the number of rows.
template <typename Row>
int ForEachRuleRow(RuleLoad& rule, const std::string& sql, Row&& row) {
  rule.q.BindInteger(1, rule.rule_id());
  rule.q.Exec(sql.c_str(), db::kFetchOpen);
  int n = 0;
  while (db::Succeeded(rule.q.Fetch())) {
    ++n;
    row(rule.q);
  }
  rule.q.Close();
  return n;
}

// The same for a statement whose parameters the caller has bound.
template <typename Row>
int ForEachBoundRow(db::Query& q, const std::string& sql, Row&& row) {
  q.Exec(sql.c_str(), db::kFetchOpen);
  int n = 0;
  while (db::Succeeded(q.Fetch())) {
    ++n;
    row(q);
  }
  q.Close();
  return n;
}

bool ParseAddress(const char* text, uint8_t out[4]) {
  uint32_t a = platform::InetAddr(text);
  if (a == platform::kInaddrNone) return false;
  std::memcpy(out, &a, 4);  // network order: first octet first
  return true;
}

// The values a mask byte leaves free.
uint32_t MaskCount(uint8_t m) {
  switch (m) {
    case 0:
      return 256;
    case 128:
      return 128;
    case 192:
      return 64;
    case 224:
      return 32;
    case 240:
      return 16;
    case 248:
      return 8;
    case 252:
      return 4;
    default:
      return 1;
  }
}

void CopyText(const char* from, char* to, size_t size) {
  size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

void InsertName(RuleLoad& rule, const char* name) {
  char cut[100];
  CopyText(name, cut, sizeof cut);  // at most 99 characters
  if (!rule.set.InsertName(rule.index, cut)) rule.cuts.Note("more than 300000 name nodes");
}

void AddHostAddress(RuleLoad& rule, const char* ip) {
  uint8_t a[4];
  if (ParseAddress(ip, a)) rule.set.hosts.Add(rule.index, a);
}

// Marks the slot for the users from table index 0 up to and including the
// first unregistered record: those of group_id, or all of them.
void MarkWalk(RuleLoad& rule, int32_t group_id, bool everyone) {
  int n = rule.users.count();
  for (int i = 0; i < n && i < kMatrixRows; ++i) {
    _IPSTAT& u = rule.users.at(i);
    if (everyone || u.group_id == group_id) rule.set.members[static_cast<size_t>(i)] |= rule.bit();
    if (u.user_id == 0) break;
  }
}

// Each category id becomes the index of the first table entry holding it;
// an id not in the table adds nothing.
void LoadCategories(RuleLoad& rule) {
  RuleSlot& s = rule.slot();
  ForEachRuleRow(rule, ResourceStatement(ResourceKind::kCategory), [&](db::Query& r) {
    int32_t cat = r.Int(1);
    int slot_of = -1;
    for (int c = 0; c < rule.categories.count(); ++c) {
      if (rule.categories.cat_id(c) == cat) {
        slot_of = c;
        break;
      }
    }
    if (slot_of < 0) return;
    if (s.category_count >= kMaxRuleCategories) {
      rule.cuts.Note("more than 50 categories in a rule");
      return;
    }
    s.categories[s.category_count++] = slot_of;
    if (slot_of < kIndexedCategories) rule.set.category_bits[rule.index] |= uint64_t{1} << slot_of;
  });
}

// Hosts and monitored hosts: their names into the slot's tree, then their
// addresses into the host pairs. Returns the number of names.
int LoadHosts(RuleLoad& rule, ResourceKind kind) {
  int names = ForEachRuleRow(rule, ResourceStatement(kind),
                             [&](db::Query& r) { InsertName(rule, r.col(1)); });
  ForEachRuleRow(rule, HostAddressStatement(kind),
                 [&](db::Query& r) { AddHostAddress(rule, r.col(1)); });
  return names;
}

int LoadPorts(RuleLoad& rule) {
  return ForEachRuleRow(rule, ResourceStatement(ResourceKind::kPort), [&](db::Query& r) {
    int port = r.Int(1);
    if (port < 0 || port >= kPortEntries) return;  // cannot be stored
    rule.slot().ports[static_cast<size_t>(port)] = 1;
    rule.set.port_slots[static_cast<size_t>(port)] |= rule.bit();
  });
}

int LoadTimes(RuleLoad& rule) {
  RuleSlot& s = rule.slot();
  return ForEachRuleRow(rule, ResourceStatement(ResourceKind::kTime), [&](db::Query& r) {
    int day = r.Int(1);
    if (day < 1 || day > 7) return;
    int& n = s.window_counts[day - 1];
    if (n >= kMaxWindowsPerDay) {
      rule.cuts.Note("more than 50 windows a day");
      return;
    }
    CopyText(r.col(2), s.window_starts[day - 1][n], kWindowTextSize);
    CopyText(r.col(3), s.window_stops[day - 1][n], kWindowTextSize);
    ++n;
  });
}

// A subnet is the product of one value range per address byte: the
// address's bytes before the first mask byte that is not 255, the range
// that mask byte leaves free, and every value after it.
int LoadSubnets(RuleLoad& rule) {
  return ForEachRuleRow(rule, ResourceStatement(ResourceKind::kSubnet), [&](db::Query& r) {
    uint8_t a[4], m[4];
    if (!ParseAddress(r.col(1), a)) return;
    uint32_t mask = platform::InetAddr(r.col(2));
    std::memcpy(m, &mask, 4);
    int k = 3;
    for (int b = 0; b < 3; ++b) {
      if (m[b] != 255) {
        k = b;
        break;
      }
    }
    uint8_t lo[4], hi[4];
    for (int b = 0; b < 4; ++b) {
      if (b < k) {
        lo[b] = hi[b] = a[b];
      } else if (b == k) {
        lo[b] = a[b];
        uint32_t top = a[b] + MaskCount(m[b]) - 1;
        hi[b] = static_cast<uint8_t>(top > 255 ? 255 : top);
      } else {
        lo[b] = 0;
        hi[b] = 255;
      }
    }
    rule.set.subnets.AddRange(rule.index, lo, hi);
  });
}

// Domains: each value becomes a LIKE pattern for the names below it; the
// known hosts (monitored, then defined) that match join the rule's names
// and addresses. Returns the number of such hosts.
int LoadDomains(RuleLoad& rule) {
  std::vector<std::string> patterns;
  ForEachRuleRow(rule, ResourceStatement(ResourceKind::kDomain), [&](db::Query& r) {
    if (patterns.size() >= kMaxDomainPatterns) {
      rule.cuts.Note("more than 500 domains in a rule");
      return;
    }
    std::string value = r.col(1);
    std::string p = value.rfind(".", 0) == 0 ? "%" + value : "%." + value;
    if (p.size() > 99) p.resize(99);
    patterns.push_back(p);
  });
  int rows = 0;
  for (const std::string& p : patterns) {
    for (HostAddressKind kind : {HostAddressKind::kMonitored, HostAddressKind::kDefined}) {
      rule.q.BindText(1, p);
      rows += ForEachBoundRow(rule.q, DomainHostStatement(kind), [&](db::Query& r) {
        InsertName(rule, r.col(1));
        AddHostAddress(rule, r.col(2));
      });
    }
  }
  return rows;
}

int LoadWords(RuleLoad& rule) {
  RuleSlot& s = rule.slot();
  return ForEachRuleRow(rule, ResourceStatement(ResourceKind::kWord), [&](db::Query& r) {
    if (s.word_count >= kMaxWords) {
      rule.cuts.Note("more than 20 words in a rule");
      return;
    }
    CopyText(r.col(1), s.words[s.word_count++], kWordSize);
  });
}

}  // namespace

void LoadCuts::Note(const std::string& what) {
  if (text_.find(what) == std::string::npos) text_ += (text_.empty() ? "" : "; ") + what;
}

void LoadResources(ResourceKind kind, RuleLoad& rule) {
  RuleSlot& s = rule.slot();
  switch (kind) {
    case ResourceKind::kCategory:
      LoadCategories(rule);
      return;
    case ResourceKind::kMonitoredHost:
      s.no_monitored = LoadHosts(rule, kind) == 0;
      return;
    case ResourceKind::kHost:
      s.no_hosts = LoadHosts(rule, kind) == 0;
      return;
    case ResourceKind::kPort:
      s.no_ports = LoadPorts(rule) == 0;
      return;
    case ResourceKind::kTime:
      s.no_times = LoadTimes(rule) == 0;
      return;
    case ResourceKind::kSubnet:
      s.no_subnets = LoadSubnets(rule) == 0;
      return;
    case ResourceKind::kDomain:
      s.no_domains = LoadDomains(rule) == 0;
      return;
    case ResourceKind::kWord:
      s.no_words = LoadWords(rule) == 0;
      return;
  }
}

void LoadMembers(RuleLoad& rule) {
  int objects =
      ForEachRuleRow(rule, RuleObjectStatement(RuleObjectKind::kProgram), [&](db::Query& r) {
        int u = rule.users.FindById(r.Int(1));
        if (u >= 0 && u < kMatrixRows) {
          rule.set.members[static_cast<size_t>(u)] |= rule.bit();
        }
      });
  objects += ForEachRuleRow(rule, RuleObjectStatement(RuleObjectKind::kGroup),
                            [&](db::Query& r) { MarkWalk(rule, r.Int(1), false); });
  if (objects == 0) MarkWalk(rule, 0, true);
}

void MarkSlotMasks(RuleLoad& rule) {
  const RuleSlot& s = rule.slot();
  RuleSet& set = rule.set;
  SlotMask bit = rule.bit();
  if (s.type == db::CodeOf(db::RuleAction::kDeny)) set.deny |= bit;
  if (s.type == db::CodeOf(db::RuleAction::kAllow)) set.allow |= bit;
  if (s.no_hosts && s.no_monitored && s.no_domains) set.no_name |= bit;
  if (s.no_ports) set.no_ports |= bit;
  if (s.no_times) set.no_times |= bit;
  if (s.no_subnets) set.no_subnets |= bit;
  if (s.no_words) set.no_words |= bit;
  if (s.AllNoFlags()) set.all_no |= bit;
  if (s.category_count > 0) set.has_categories |= bit;
}

}  // namespace kestrel::service
