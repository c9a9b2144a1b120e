// LoadRules: the enabled rules with their users, groups and resources, from
// the database (on the rule statement), into a new RuleSet.
#include <cstdio>
#include <cstring>

#include "database/odbc_util.h"
#include "platform/eventlog.h"
#include "platform/names.h"
#include "platform/text_number.h"
#include "service/config/events.h"
#include "service/rules/rules.h"

namespace kestrel::service {
namespace {

// A statement of the load: runs sql with the rule id (when not 0) and
// calls row() for each row; returns the number of rows.
template <typename Row>
int ForEachRow(db::Query& q, const char* sql, uint32_t rule_id, Row&& row) {
  if (rule_id != 0) q.BindInteger(1, rule_id);
  q.Exec(sql, db::kFetchOpen);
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

struct Cuts {
  std::string text;
  void Note(const std::string& what) {
    if (text.find(what) == std::string::npos) text += (text.empty() ? "" : "; ") + what;
  }
};

void MarkWalk(RuleSet* set, UserTable* users, int slot, int32_t group_id, bool everyone) {
  int n = users->count();
  SlotMask bit = SlotMask{1} << slot;
  for (int i = 0; i < n && i < kMatrixRows; ++i) {
    _IPSTAT& u = users->at(i);
    if (everyone || u.group_id == group_id) set->members[static_cast<size_t>(i)] |= bit;
    if (u.user_id == 0) break;  // up to and including the first unregistered record
  }
}

}  // namespace

Rules::Rules() : current_(std::make_shared<RuleSet>()) {}

std::shared_ptr<const RuleSet> Rules::Current() const {
  std::lock_guard<std::mutex> lock(current_mu_);
  return current_;
}

std::string Rules::Load(db::DbConnection* db, UserTable* users, const Categories& categories,
                        const platform::LocalTime& now) {
  std::lock_guard<std::mutex> lock(load_mu_);
  auto set = std::make_shared<RuleSet>();
  Cuts cuts;
  auto q = db->Rules();

  // The enabled rules, in key order.
  ForEachRow(q, "SELECT rule_id, type, Descrip FROM _AccessRules ORDER BY rule_id", 0,
             [&](db::Query& r) {
               if (std::strncmp(r.col(3), "*DISABLED* ", 11) == 0) return;
               if (set->slot_count >= kRuleSlots) {
                 cuts.Note("more than 50 rules");
                 return;
               }
               RuleSlot& s = set->slots[set->slot_count++];
               s.rule_id = r.Int(1);
               s.type = r.Int(2);
             });

  for (int i = 0; i < set->slot_count; ++i) {
    RuleSlot& s = set->slots[i];
    uint32_t id = static_cast<uint32_t>(s.rule_id);
    SlotMask bit = SlotMask{1} << i;

    ForEachRow(q, "SELECT Resource_id FROM _RuleResources WHERE type = 8 and rule_id = (?)", id,
               [&](db::Query& r) {
                 int32_t cat = r.Int(1);
                 int slot_of = -1;
                 for (int c = 0; c < categories.count(); ++c) {
                   if (categories.cat_id(c) == cat) {
                     slot_of = c;
                     break;
                   }
                 }
                 if (slot_of < 0) return;
                 if (s.category_count >= kMaxRuleCategories) {
                   cuts.Note("more than 50 categories in a rule");
                   return;
                 }
                 s.categories[s.category_count++] = slot_of;
                 if (slot_of < kIndexedCategories) set->category_bits[i] |= uint64_t{1} << slot_of;
               });

    auto insert_name = [&](const char* name) {
      char cut[100];
      CopyText(name, cut, sizeof cut);  // at most 99 characters
      if (!set->InsertName(i, cut)) cuts.Note("more than 300000 name nodes");
    };
    s.no_monitored =
        ForEachRow(q,
                   "SELECT host_name FROM _HostsMonitored, _RuleResources WHERE type = 3 "
                   "and rule_id = (?) and Resource_id = host_id",
                   id, [&](db::Query& r) { insert_name(r.col(1)); }) == 0;
    s.no_hosts = ForEachRow(q,
                            "SELECT host_name FROM _Hosts, _RuleResources WHERE type = 2 and "
                            "rule_id = (?) and Resource_id = host_id",
                            id, [&](db::Query& r) { insert_name(r.col(1)); }) == 0;
    s.no_ports = ForEachRow(q,
                            "SELECT port_number FROM _Ports, _Protocols, _RuleResources WHERE type "
                            "= 5 and rule_id = (?) and Resource_id = id AND proto_id = id",
                            id, [&](db::Query& r) {
                              int port = r.Int(1);
                              if (port < 0 || port >= kPortEntries) return;  // cannot be stored
                              s.ports[static_cast<size_t>(port)] = 1;
                              set->port_slots[static_cast<size_t>(port)] |= bit;
                            }) == 0;
    s.no_times = ForEachRow(q,
                            "SELECT dayofweek, starttime, stoptime FROM _Times, _RuleResources "
                            "WHERE type = 6 and rule_id = (?) and Resource_id = time_id",
                            id, [&](db::Query& r) {
                              int day = r.Int(1);
                              if (day < 1 || day > 7) return;
                              int& n = s.window_counts[day - 1];
                              if (n >= kMaxWindowsPerDay) {
                                cuts.Note("more than 50 windows a day");
                                return;
                              }
                              CopyText(r.col(2), s.window_starts[day - 1][n], kWindowTextSize);
                              CopyText(r.col(3), s.window_stops[day - 1][n], kWindowTextSize);
                              ++n;
                            }) == 0;

    int objects =
        ForEachRow(q, "SELECT object_id  FROM _RuleObjects WHERE type = 1 and rule_id = (?)", id,
                   [&](db::Query& r) {
                     int u = users->FindById(r.Int(1));
                     if (u >= 0 && u < kMatrixRows) set->members[static_cast<size_t>(u)] |= bit;
                   });
    objects +=
        ForEachRow(q, "SELECT object_id  FROM _RuleObjects WHERE type = 2 and rule_id = (?)", id,
                   [&](db::Query& r) { MarkWalk(set.get(), users, i, r.Int(1), false); });
    if (objects == 0) MarkWalk(set.get(), users, i, 0, true);

    auto add_host = [&](const char* ip) {
      uint8_t a[4];
      if (ParseAddress(ip, a)) set->hosts.Add(i, a);
    };
    ForEachRow(q,
               "SELECT ip_addr FROM _HostAddresses, _HostsMonitored, _RuleResources WHERE type = 3 "
               "and rule_id = (?) and Resource_id = host_id AND host_type=0 AND host_id = hostid",
               id, [&](db::Query& r) { add_host(r.col(1)); });
    ForEachRow(q,
               "SELECT ip_addr FROM _HostAddresses, _Hosts, _RuleResources WHERE type = 2 and "
               "rule_id = (?) and Resource_id = host_id AND host_type=1 AND host_id = hostid",
               id, [&](db::Query& r) { add_host(r.col(1)); });

    s.no_subnets = ForEachRow(q,
                              "SELECT net_addr, net_mask FROM _SubNetworks, _RuleResources WHERE "
                              "type = 4 and rule_id = (?) and Resource_id = net_id",
                              id, [&](db::Query& r) {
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
                                set->subnets.AddRange(i, lo, hi);
                              }) == 0;

    // Domains: patterns first, then the known hosts under them.
    std::vector<std::string> patterns;
    ForEachRow(q,
               "SELECT \"domain\" FROM _Domains, _RuleResources WHERE type = 1 and rule_id = (?) "
               "and Resource_id = domain_id",
               id, [&](db::Query& r) {
                 if (patterns.size() >= kMaxDomainPatterns) {
                   cuts.Note("more than 500 domains in a rule");
                   return;
                 }
                 std::string value = r.col(1);
                 std::string p = value.rfind(".", 0) == 0 ? "%" + value : "%." + value;
                 if (p.size() > 99) p.resize(99);
                 patterns.push_back(p);
               });
    int domain_rows = 0;
    for (const std::string& p : patterns) {
      for (const char* sql :
           {"SELECT host_name, ip_addr FROM _HostAddresses, _HostsMonitored WHERE host_type=0 AND "
            "host_id=hostid AND host_name LIKE ?",
            "SELECT host_name, ip_addr FROM _HostAddresses, _Hosts WHERE host_type = 1 AND "
            "host_id=hostid AND host_name LIKE ?"}) {
        q.BindText(1, p);
        domain_rows += ForEachRow(q, sql, 0, [&](db::Query& r) {
          insert_name(r.col(1));
          add_host(r.col(2));
        });
      }
    }
    s.no_domains = domain_rows == 0;

    s.no_words = ForEachRow(q,
                            "SELECT word FROM _Words, _RuleResources WHERE type = 7 and rule_id = "
                            "(?) and Resource_id = word_id",
                            id, [&](db::Query& r) {
                              if (s.word_count >= kMaxWords) {
                                cuts.Note("more than 20 words in a rule");
                                return;
                              }
                              CopyText(r.col(1), s.words[s.word_count++], kWordSize);
                            }) == 0;

    // The evaluation layout's masks of this slot.
    if (s.type == 1) set->deny |= bit;
    if (s.type == 0) set->allow |= bit;
    if (s.no_hosts && s.no_monitored && s.no_domains) set->no_name |= bit;
    if (s.no_ports) set->no_ports |= bit;
    if (s.no_times) set->no_times |= bit;
    if (s.no_subnets) set->no_subnets |= bit;
    if (s.no_words) set->no_words |= bit;
    if (s.AllNoFlags()) set->all_no |= bit;
    if (s.category_count > 0) set->has_categories |= bit;
  }
  q.Close();
  set->IndexNames();
  MarkRuleTimes(set.get(), now);
  {
    std::lock_guard<std::mutex> publish(current_mu_);
    current_.swap(set);
  }
  set.reset();  // the old set goes now unless a check still holds it
  if (!cuts.text.empty()) {
    platform::EventSource events(kEventSource);
    events.Report(platform::EventType::kWarning, 0, kEventRulesCut,
                  "rules cut at their bounds: " + cuts.text);
  }
  return cuts.text;
}

void MarkRuleTimes(RuleSet* set, const platform::LocalTime& now) {
  int day = now.weekday == 0 ? 7 : now.weekday;  // 1 Monday .. 7 Sunday
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", now.hour, now.minute);
  SlotMask mask = 0;
  for (int i = 0; i < set->slot_count && i < kRuleSlots; ++i) {
    RuleSlot& s = set->slots[i];
    int n = s.window_counts[day - 1];
    int32_t in = 0;
    for (int w = 0; w < n && w < kWindowsConsulted; ++w) {
      if (std::strcmp(s.window_starts[day - 1][w], hhmm) < 0 &&
          std::strcmp(s.window_stops[day - 1][w], hhmm) > 0) {
        in = 1;
        break;
      }
    }
    s.in_time.store(in, std::memory_order_relaxed);
    if (in) mask |= SlotMask{1} << i;
  }
  set->in_time.store(mask, std::memory_order_release);
}

void Rules::MarkTimes(const platform::LocalTime& now) {
  std::shared_ptr<RuleSet> set;
  {
    std::lock_guard<std::mutex> lock(current_mu_);
    set = current_;
  }
  MarkRuleTimes(set.get(), now);
}

}  // namespace kestrel::service
