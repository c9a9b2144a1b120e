// Access rules on the real SQLite database: one table of rule sets and
// requests, the equivalence of the evaluation with the step-by-step form of
// the rules, and evaluation while rules reload.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/rule_codes.h"
#include "platform/local_time.h"
#include "platform/names.h"
#include "service/accounts/user_load.h"
#include "service/rules/rules.h"
#include "service/sites/categories.h"
#include "service/sites/name_code.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using db::CodeOf;
using db::HostAddressKind;
using db::ResourceKind;
using db::RuleAction;
using db::RuleObjectKind;
using platform::InetAddr;
using enum db::ResourceKind;
using enum db::RuleAction;
using enum db::RuleObjectKind;

// 2026-12-13 is a Sunday; times are UTC.
constexpr time_t kSunday2300 = 1797202800;  // 2026-12-13 23:00:00
// kSunday2359 is 59 minutes after 23:00. kMonday1000 is 11 hours after it, which is 10:00 on the
// next day.
constexpr time_t kSunday2359 = kSunday2300 + 59 * 60;
constexpr time_t kMonday1000 = kSunday2300 + 11 * 3600;

// User is an index into the user table, not a user_id: in this fixture, 0 and 1 are a.exe and
// b.exe, and 2 and 3 are the two appended records. Denied is the expected result, 1 or 0.
struct Request {
  int user;
  const char* host;
  const char* address;
  int port;
  const char* path;
  int denied;
};

struct Case {
  const char* title;
  std::vector<std::string> sql;  // the rules
  time_t now;
  std::vector<Request> requests;
};

// An address of a known host.
std::string Address(int host_id, const char* ip, db::HostAddressKind kind) {
  // The host_type column gets CodeOf(kind), so one helper writes both defined and monitored
  // addresses.
  return "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" +
         std::to_string(host_id) + ", '" + ip + "', " + std::to_string(CodeOf(kind)) + ")";
}

// One built-in SQLite database serves the whole suite. Each test clears it and reseeds users,
// hosts, ports and categories, and each case loads its own Rules from those tables.
class RulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With TZ set to UTC, ToLocal gives UTC times, so the hour and weekday of the time constants
    // do not depend on the machine's time zone.
    setenv("TZ", "UTC", 1);
    tzset();
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
  }
  static void TearDownTestSuite() { delete instance_; }
  void SetUp() override {
    ASSERT_EQ(db_.ConnectBuiltIn("kestrel"), 1);
    for (const char* t : {"_AccessRules", "_RuleObjects", "_RuleResources", "_Domains", "_Hosts",
                          "_HostsMonitored", "_HostAddresses", "_SubNetworks", "_Protocols",
                          "_Ports", "_Times", "_Words", "_Categories", "_CategorySites", "users"}) {
      Sql(std::string("DELETE FROM ") + t);
    }
    // Users: two registered programs (group 80 and group 5), then two that
    // the request path appended and no cycle registered yet.
    Sql("INSERT INTO users (user_id, group_id, username) VALUES (1, 80, 'a.exe')");
    Sql("INSERT INTO users (user_id, group_id, username) VALUES (2, 5, 'b.exe')");
    // LoadUsers fills users_ and groups_ from the two rows, placing them at indices 0 and 1. The
    // two appends then add records at indices 2 and 3 that have no registered id.
    LoadUsers(Accounts{&db_, &users_, &groups_, nullptr});
    users_.Append("new1.exe");
    users_.Append("new2.exe");
    // Known hosts and categories.
    Sql("INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'bad.test')");
    Sql(Address(1, "192.0.2.66", HostAddressKind::kDefined));
    Sql("INSERT INTO _HostsMonitored (host_id, host_name) VALUES (7, 'www.example.test')");
    Sql("INSERT INTO _HostsMonitored (host_id, host_name) VALUES (8, 'example.test')");
    Sql("INSERT INTO _HostsMonitored (host_id, host_name) VALUES (9, 'a.other.test')");
    Sql(Address(7, "198.51.100.7", HostAddressKind::kMonitored));
    Sql(Address(8, "198.51.100.8", HostAddressKind::kMonitored));
    Sql(Address(9, "198.51.100.9", HostAddressKind::kMonitored));
    Sql("INSERT INTO _Protocols (id, proto_name) VALUES (1, 'http')");
    Sql("INSERT INTO _Ports (proto_id, port_number) VALUES (1, 80)");
    Sql("INSERT INTO _Protocols (id, proto_name) VALUES (2, 'https')");
    Sql("INSERT INTO _Ports (proto_id, port_number) VALUES (2, 443)");
    Sql("INSERT INTO _Protocols (id, proto_name) VALUES (3, 'odd')");
    // Port 70000 cannot be stored in the port table; a later case expects a rule that lists it to
    // act as if it listed no port.
    Sql("INSERT INTO _Ports (proto_id, port_number) VALUES (3, 70000)");
    Sql("INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'games')");
    Sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('play.test', 101)");
    // Categories are loaded after their rows are inserted, so play.test is already in category 101
    // when the rules are evaluated.
    categories_.Load(&db_);
  }
  void Sql(const std::string& sql) { db_.Main().Exec(sql.c_str(), db::kFetchLast); }
  // The host is copied into a writable 256-byte buffer because evaluation takes a char* and may
  // rewrite the name; snprintf cuts longer names to 255 characters.
  int Check(Rules& rules, const Request& r) {
    char host[256] = {};
    std::snprintf(host, sizeof host, "%s", r.host);
    return rules.EvaluateRules(r.user, r.port, host, InetAddr(r.address), r.path, &categories_);
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  db::DbConnection db_;
  UserTable users_;
  GroupTable groups_;
  Categories categories_;
};

// A resource of a rule.
std::string Link(int rule_id, ResourceKind kind, int resource_id) {
  return "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (" +
         std::to_string(rule_id) + ", " + std::to_string(resource_id) + ", " +
         std::to_string(CodeOf(kind)) + ")";
}

// Rule helpers: a rule of an action with resources (kind, id) and objects
// (kind, id).
std::vector<std::string> Rule(int id, RuleAction action,
                              std::vector<std::pair<ResourceKind, int>> resources,
                              std::vector<std::pair<RuleObjectKind, int>> objects = {},
                              const char* descrip = "") {
  // The first statement inserts the rule row with its action code and description. A description
  // starting with *DISABLED* is what the "disabled rules" case uses to switch a rule off.
  std::vector<std::string> sql = {"INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (" +
                                  std::to_string(id) + ", " + std::to_string(CodeOf(action)) +
                                  ", '" + descrip + "')"};
  for (auto [kind, r] : resources) sql.push_back(Link(id, kind, r));
  for (auto [kind, o] : objects) {
    sql.push_back("INSERT INTO _RuleObjects (rule_id, object_id, type) VALUES (" +
                  std::to_string(id) + ", " + std::to_string(o) + ", " +
                  std::to_string(CodeOf(kind)) + ")");
  }
  return sql;
}

// The statement lists are concatenated in order, so the rows a rule refers to, such as time
// windows or words, can come before the rule itself.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(RulesTest, RuleSetsAndRequests) {
  // The window is day 7 from 22:00 to 23:59. The cases expect it open at 23:00 on Sunday, closed
  // at 23:59, and closed on Monday at 10:00.
  const std::vector<std::string> window_2200 = {
      "INSERT INTO _Times (time_id, dayofweek, starttime, stoptime) VALUES (1, 7, '22:00', "
      "'23:59')"};
  const std::vector<std::string> subnets = {
      "INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES (1, '10.0.0.0', "
      "'255.255.255.128')",
      "INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES (2, '172.16.0.0', "
      "'255.240.0.0')"};
  // The word test is case-sensitive: /a/casino is denied, but /a/CASINO is not.
  const std::vector<std::string> word = {"INSERT INTO _Words (word_id, word) VALUES (1, 'casino')"};
  const std::vector<std::string> domains = {
      "INSERT INTO _Domains (domain_id, \"domain\") VALUES (1, 'example.test')",
      "INSERT INTO _Domains (domain_id, \"domain\") VALUES (2, '.other.test')"};
  // The cases are evaluated in rule order, and a later rule can reverse an earlier one: deny
  // bad.test, then allow port 80, leaves bad.test reachable on 80 only. In the
  // category-with-window case, work.test is also denied at 23:00, because a rule that has a time
  // resource acts on its other resources within the window, not only on its categories.
  const Case cases[] = {
      {"no rules", {}, kMonday1000, {{0, "bad.test", "192.0.2.66", 80, "/", 0}}},
      {"one deny rule without resources",
       Rule(1, kDeny, {}),
       kMonday1000,
       {{0, "any.test", "203.0.113.1", 80, "/", 1}, {1, "x", "1.2.3.4", 22, "/", 1}}},
      {"deny host N, then allow port 80",
       Join({Rule(1, kDeny, {{kHost, 1}}), Rule(2, kAllow, {{kPort, 1}})}),
       kMonday1000,
       {{0, "bad.test", "192.0.2.66", 80, "/", 0},
        {0, "bad.test", "192.0.2.66", 443, "/", 1},
        {0, "good.test", "203.0.113.1", 443, "/", 0}}},
      {"deny host N with port 443",
       Rule(1, kDeny, {{kHost, 1}, {kPort, 2}}),
       kMonday1000,
       {{0, "bad.test", "192.0.2.66", 80, "/", 0}, {0, "bad.test", "192.0.2.66", 443, "/", 1}}},
      {"a name matches as a trailing part of a stored one",
       Rule(1, kDeny, {{kHost, 1}}),
       kMonday1000,
       {{0, "BAD.test", "203.0.113.1", 80, "/", 1},
        {0, "d.test", "203.0.113.1", 80, "/", 1},
        {0, "very.bad.test", "203.0.113.1", 80, "/", 0},
        {0, "", "203.0.113.1", 80, "/", 1},
        {0, "good.test", "192.0.2.66", 80, "/", 1}}},
      {"deny by category alone",
       Rule(1, kDeny, {{kCategory, 101}}),
       kMonday1000,
       {{0, "www.play.test", "203.0.113.1", 80, "/", 1},
        {0, "work.test", "203.0.113.1", 80, "/", 0}}},
      {"deny by category with a window, inside",
       Join({window_2200, Rule(1, kDeny, {{kCategory, 101}, {kTime, 1}})}),
       kSunday2300,
       {{0, "play.test", "203.0.113.1", 80, "/", 1}, {0, "work.test", "203.0.113.1", 80, "/", 1}}},
      {"deny by category with a window, outside",
       Join({window_2200, Rule(1, kDeny, {{kCategory, 101}, {kTime, 1}})}),
       kMonday1000,
       {{0, "play.test", "203.0.113.1", 80, "/", 0}, {0, "work.test", "203.0.113.1", 80, "/", 0}}},
      {"a window from 22:00 to 23:59 is closed at 23:59",
       Join({window_2200, Rule(1, kDeny, {{kTime, 1}})}),
       kSunday2359,
       {{0, "x.test", "203.0.113.1", 80, "/", 0}}},
      {"a word and a host",
       Join({word, Rule(1, kDeny, {{kHost, 1}, {kWord, 1}})}),
       kMonday1000,
       {{0, "bad.test", "192.0.2.66", 80, "/casino/x", 1},
        {0, "bad.test", "192.0.2.66", 80, "/news", 0},
        {0, "good.test", "203.0.113.1", 80, "/casino", 0}}},
      {"a word alone, in the name or the path",
       Join({word, Rule(1, kDeny, {{kWord, 1}})}),
       kMonday1000,
       {{0, "casino.test", "203.0.113.1", 80, "/", 1},
        {0, "x.test", "203.0.113.1", 80, "/a/casino", 1},
        {0, "x.test", "203.0.113.1", 80, "/a/CASINO", 0}}},
      {"a dotted name is tested against addresses",
       Rule(1, kDeny, {{kHost, 1}}),
       kMonday1000,
       {{0, "192.0.2.66", "203.0.113.1", 80, "/", 1},
        {0, "192.0.2.67", "203.0.113.1", 80, "/", 0}}},
      {"subnets",
       Join({subnets, Rule(1, kDeny, {{kSubnet, 1}, {kSubnet, 2}})}),
       kMonday1000,
       {{0, "x", "10.0.0.127", 80, "/", 1},
        {0, "x", "10.0.0.128", 80, "/", 0},
        {0, "x", "172.31.5.5", 80, "/", 1},
        {0, "x", "172.32.0.1", 80, "/", 0},
        {0, "x", "172.15.255.255", 80, "/", 0}}},
      {"disabled rules",
       Join({Rule(1, kDeny, {}, {}, "*DISABLED* old"), Rule(2, kAllow, {}, {}, ""),
             Rule(3, kDeny, {{kPort, 1}}, {}, "*DISABLED*x")}),
       kMonday1000,
       {{0, "x", "1.2.3.4", 80, "/", 1}, {0, "x", "1.2.3.4", 443, "/", 0}}},
      {"domains with and without a leading dot",
       Join({domains, Rule(1, kDeny, {{kDomain, 1}, {kDomain, 2}})}),
       kMonday1000,
       // The patterns find www.example.test and a.other.test, not the host
       // example.test itself (its address does not join); the name
       // example.test still matches as a trailing part of www.example.test.
       {{0, "www.example.test", "203.0.113.1", 80, "/", 1},
        {0, "zzz", "198.51.100.8", 80, "/", 0},
        {0, "example.test", "203.0.113.1", 80, "/", 1},
        {0, "a.other.test", "203.0.113.1", 80, "/", 1},
        {0, "unknown.test", "198.51.100.7", 80, "/", 1}}},
      {"Sunday windows are kept",
       Join({window_2200, Rule(1, kDeny, {{kTime, 1}})}),
       kSunday2300,
       {{0, "x.test", "203.0.113.1", 80, "/", 1}}},
      {"a rule without users or groups reaches the first unregistered record",
       Rule(1, kDeny, {}),
       kMonday1000,
       {{0, "x", "1.2.3.4", 80, "/", 1},
        {1, "x", "1.2.3.4", 80, "/", 1},
        {2, "x", "1.2.3.4", 80, "/", 1},
        {3, "x", "1.2.3.4", 80, "/", 0},
        {10000, "x", "1.2.3.4", 80, "/", 0}}},
      {"users and groups",
       Join({Rule(1, kDeny, {}, {{kProgram, 2}}), Rule(2, kDeny, {{kPort, 2}}, {{kGroup, 80}})}),
       kMonday1000,
       {{0, "x", "1.2.3.4", 80, "/", 0},
        {0, "x", "1.2.3.4", 443, "/", 1},
        {1, "x", "1.2.3.4", 80, "/", 1}}},
      // The row is read, its port cannot be stored: the rule lists no port.
      {"a port outside the table is ignored",
       Rule(1, kDeny, {{kPort, 3}}),
       kMonday1000,
       {{0, "x", "1.2.3.4", 70000, "/", 0}, {0, "x", "1.2.3.4", 80, "/", 0}}},
  };
  // Only the rule tables are cleared between cases; users, hosts, ports and categories from SetUp
  // stay. Each case then loads a new Rules at its own time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const char* t : {"_AccessRules", "_RuleObjects", "_RuleResources", "_Domains",
                          "_SubNetworks", "_Times", "_Words"}) {
      Sql(std::string("DELETE FROM ") + t);
    }
    for (const std::string& s : c.sql) Sql(s);
    Rules rules;
    // Load takes the time so it can mark which windows are open at that moment; the checks below
    // use that marking.
    rules.Load(&db_, &users_, categories_, platform::ToLocal(c.now));
    for (const Request& r : c.requests) {
      EXPECT_EQ(Check(rules, r), r.denied)
          << r.host << " " << r.address << ":" << r.port << r.path << " user " << r.user;
    }
  }
}

TEST_F(RulesTest, AReloadThatDropsASubnet) {
  for (const std::string& s : Join({{"INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES "
                                     "(1, '10.0.0.0', '255.0.0.0')"},
                                    Rule(1, kDeny, {{kSubnet, 1}})})) {
    Sql(s);
  }
  Rules rules;
  rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  Request r{0, "x", "10.9.8.7", 80, "/", 1};
  EXPECT_EQ(Check(rules, r), 1);
  // Once its only resource is deleted, rule 1 has no resources at all, so it denies every request.
  Sql("DELETE FROM _RuleResources WHERE type = " + std::to_string(CodeOf(kSubnet)));
  rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  EXPECT_EQ(Check(rules, r), 1) << "no subnet left: the rule restricts nothing";
  Sql("INSERT INTO _Words (word_id, word) VALUES (1, 'zzz')");
  Sql(Link(1, kWord, 1));
  rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  r.denied = 0;
  EXPECT_EQ(Check(rules, r), 0) << "the subnet no longer matches";
}

TEST_F(RulesTest, BoundsAreCutAndReported) {
  // 55 rules exceed the bound of 50, and the 25 words linked to rule 1 exceed the bound of 20. The
  // load must cut both and list both in the text it returns.
  for (int i = 1; i <= 55; ++i) {
    for (const std::string& s : Rule(i, kAllow, {})) Sql(s);
  }
  for (int w = 1; w <= 25; ++w) {
    Sql("INSERT INTO _Words (word_id, word) VALUES (" + std::to_string(w) + ", 'w" +
        std::to_string(w) + "')");
    Sql(Link(1, kWord, w));
  }
  // Day 9 is outside 0 to 6, so this row makes rule 1 a timed rule that opens no window on any
  // day.
  Sql("INSERT INTO _Times (time_id, dayofweek, starttime, stoptime) VALUES (90, 9, '00:00', "
      "'23:59')");
  Sql(Link(1, kTime, 90));
  Rules rules;
  std::string cut = rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  EXPECT_NE(cut.find("more than 50 rules"), std::string::npos) << cut;
  EXPECT_NE(cut.find("more than 20 words"), std::string::npos) << cut;
  auto set = rules.Current();
  EXPECT_EQ(set->slot_count, 50);
  EXPECT_EQ(set->slots[0].word_count, 20);
  EXPECT_EQ(set->slots[0].no_times, 0) << "the row was read, its day ignored";
  int windows = 0;
  for (int d = 0; d < 7; ++d) windows += set->slots[0].window_counts[d];
  EXPECT_EQ(windows, 0);
  // The cut is also written to log/events.log under the instance root.
  std::string events = kestrel::testing::ReadFile(instance_->root() + "/log/events.log");
  EXPECT_NE(events.find("0x80000003 rules cut at their bounds"), std::string::npos) << events;
}

// A rule numbered 0 ends the rule list: the rules before it act, it and
// the rules after it are not loaded, and the load says so.
TEST_F(RulesTest, ARuleNumberedZeroEndsTheList) {
  // In key order: -2 denies everything, 0 would allow everything again, 1
  // would deny port 80 only.
  for (const std::string& s :
       Join({Rule(-2, kDeny, {}), Rule(0, kAllow, {}), Rule(1, kDeny, {{kPort, 1}})})) {
    Sql(s);
  }
  Rules rules;
  std::string cut = rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  auto set = rules.Current();
  // Only rule -2 is loaded. Port 443 is denied as well as port 80, which shows that rule 0's allow
  // did not load.
  ASSERT_EQ(set->slot_count, 1);
  EXPECT_EQ(set->slots[0].rule_id, -2);
  EXPECT_EQ(Check(rules, {0, "x.test", "203.0.113.1", 80, "/", 1}), 1);
  EXPECT_EQ(Check(rules, {0, "x.test", "203.0.113.1", 443, "/", 1}), 1);
  EXPECT_NE(cut.find("numbered 0"), std::string::npos) << cut;
}

// The rules' step-by-step form, slot by slot, on the slots' own tables.
int StepByStep(const RuleSet& set, int user, int port, char* host, uint32_t address,
               const char* path, Categories* categories) {
  // StepByStep goes through the slots in order until one has rule_id 0. Bit i of the user's
  // members row selects slot i. A deny slot is tried only while the request is not denied, and an
  // allow slot only while it is, so the answer comes from the last slot that acted. Users outside
  // 0 to kMatrixRows - 1 are never denied.
  if (user < 0 || user >= kMatrixRows) return 0;
  bool denied = false;
  uint8_t a[4];
  // The address's bytes are copied in memory order, the same order the subnet and host lookups
  // read.
  std::memcpy(a, &address, 4);
  for (int i = 0; i < kRuleSlots && set.slots[i].rule_id != 0; ++i) {
    const RuleSlot& s = set.slots[i];
    if (!((set.members[static_cast<size_t>(user)] >> i) & 1)) continue;
    bool deny = s.type == CodeOf(kDeny), allow = s.type == CodeOf(kAllow);
    if (!((deny && !denied) || (allow && denied))) continue;
    // Both lookups return a bitmask over the slots, and bit i says whether slot i lists the entry.
    auto in_hosts = [&](const uint8_t* b) { return (set.hosts.Lookup(b) >> i) & 1; };
    auto address_test = [&](uint32_t v) {
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      // A slot with no hosts, monitored hosts or domains passes the address test for any address.
      return (s.no_hosts && s.no_monitored && s.no_domains) || in_hosts(b);
    };
    auto name_test = [&]() -> bool {
      if (s.no_hosts && s.no_monitored && s.no_domains) return true;
      uint32_t dotted = InetAddr(host);
      if (dotted != platform::kInaddrNone) return address_test(dotted);
      const std::array<uint32_t, kNameCodes>* children = &s.names.roots;
      // The name is walked from its last character down the slot's tree of stored names. It
      // matches only if every character has a child, so it must be a trailing part of a stored
      // name. "d.test" ends bad.test and matches; "very.bad.test" finds no child after "bad.test"
      // and fails; an empty name never enters the loop and matches.
      for (size_t k = std::strlen(host); k-- > 0;) {
        uint32_t next = (*children)[NameCode(host[k])];
        if (next == 0) return false;
        children = &set.nodes[next];
      }
      return true;
    };
    bool d = name_test() || address_test(address);
    // Ports outside 0 to kPortEntries - 1, such as 70000 and -1, never match a listed port.
    bool p = s.no_ports || (port >= 0 && port < kPortEntries && s.ports[static_cast<size_t>(port)]);
    // in_time is atomic because MarkTimes and Load can update it while other threads are
    // evaluating.
    bool t = s.no_times || s.in_time.load();
    bool sn = s.no_subnets || ((set.subnets.Lookup(a) >> i) & 1);
    auto words_in = [&](const char* text) {
      for (int w = 0; w < s.word_count; ++w) {
        if (std::strstr(text, s.words[w]) != nullptr) return true;
      }
      return false;
    };
    // strstr makes the word test case-sensitive, and a word may appear in either the name or the
    // path.
    bool w = s.no_words || words_in(host) || words_in(path);
    auto category_test = [&]() {
      for (int c = 0; c < s.category_count; ++c) {
        if (categories->SiteInCategory(host, s.categories[c])) return true;
      }
      return false;
    };
    bool acts;
    // When AllNoFlags holds, the slot acts on category plus time, or unconditionally if it has no
    // categories. Otherwise it acts when every resource test passes, or when a category matches
    // within the window.
    if (s.AllNoFlags()) {
      acts = (category_test() && t) || s.category_count == 0;
    } else {
      acts = (d && t && p && sn && w) || (category_test() && t);
    }
    if (acts) denied = deny;
  }
  return denied ? 1 : 0;
}

TEST_F(RulesTest, TheMaskFormGivesTheStepByStepAnswers) {
  // The fixed seed makes every round and request the same on each run: 40 rounds of 200 requests
  // each gives the 8000 comparisons checked at the end.
  std::mt19937 rng(11);
  // Names that lose a "www." at each normalisation, and rules with several
  // categories: the category test drops one prefix per category it asks
  // about, never two at once.
  const char* names[] = {"bad.test",
                         "www.play.test",
                         "play.test",
                         "WWW.Example.test",
                         "x.casino",
                         "a.other.test",
                         "192.0.2.66",
                         "10.1.2.3",
                         "",
                         "d.test",
                         "www.x.test",
                         "www.www.play.test",
                         "WWW.www.Play.test",
                         "www.www.www.play.test",
                         "www.www.news.test",
                         "www.www.test"};
  const char* addresses[] = {"192.0.2.66", "10.0.0.5",     "10.0.0.200",
                             "172.20.1.1", "198.51.100.7", "203.0.113.9"};
  const char* paths[] = {"/", "/casino", "/news/poker", "/a"};
  // 70000 and -1 test ports outside the port table.
  const int ports[] = {80, 443, 22, 70000, -1};
  Sql("INSERT INTO _Words (word_id, word) VALUES (1, 'casino')");
  Sql("INSERT INTO _Words (word_id, word) VALUES (2, 'poker')");
  Sql("INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES (1, '10.0.0.0', "
      "'255.255.255.128')");
  Sql("INSERT INTO _Domains (domain_id, \"domain\") VALUES (1, 'example.test')");
  // The load time is kMonday1000 plus 0 to 3 hours, so over the rounds the two windows are
  // sometimes open and sometimes closed.
  Sql("INSERT INTO _Times (time_id, dayofweek, starttime, stoptime) VALUES (1, 1, '09:00', "
      "'11:00')");
  Sql("INSERT INTO _Times (time_id, dayofweek, starttime, stoptime) VALUES (2, 1, '12:00', "
      "'13:00')");
  Sql("INSERT INTO _Categories (cat_id, cat_name) VALUES (102, 'news')");
  Sql("INSERT INTO _Categories (cat_id, cat_name) VALUES (103, 'short')");
  Sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('news.test', 102)");
  Sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('www.test', 103)");
  Sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('play.test', 103)");
  categories_.Load(&db_);
  const std::pair<ResourceKind, int> resources[] = {
      {kHost, 1}, {kMonitoredHost, 7}, {kDomain, 1}, {kSubnet, 1}, {kPort, 1},
      {kPort, 2}, {kTime, 1},          {kTime, 2},   {kWord, 1},   {kWord, 2}};
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    for (const char* t : {"_AccessRules", "_RuleObjects", "_RuleResources"}) {
      Sql(std::string("DELETE FROM ") + t);
    }
    // Each round has 1 to 8 rules, and each of the ten resources is added with a chance of 1 in 4.
    int rules_n = 1 + static_cast<int>(rng() % 8);
    for (int r = 1; r <= rules_n; ++r) {
      std::vector<std::pair<ResourceKind, int>> res;
      for (const auto& x : resources) {
        if (rng() % 4 == 0) res.push_back(x);
      }
      // None to three categories, in any order.
      int category_ids[] = {101, 102, 103};
      std::shuffle(std::begin(category_ids), std::end(category_ids), rng);
      for (int c = 0, n = static_cast<int>(rng() % 4); c < n; ++c)
        res.push_back({kCategory, category_ids[c]});
      std::vector<std::pair<RuleObjectKind, int>> objects;
      // A program object (id 1 or 2) is added with a chance of 1 in 3, and a group object (80 or
      // 5) with a chance of 1 in 4; a rule is an allow with a chance of 1 in 3.
      if (rng() % 3 == 0) objects.push_back({kProgram, 1 + static_cast<int>(rng() % 2)});
      if (rng() % 4 == 0) objects.push_back({kGroup, rng() % 2 ? 80 : 5});
      for (const std::string& s : Rule(r, rng() % 3 == 0 ? kAllow : kDeny, res, objects)) {
        Sql(s);
      }
    }
    Rules rules;
    rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000 + (rng() % 4) * 3600));
    auto set = rules.Current();
    for (int k = 0; k < 200; ++k) {
      // User index 4 lies past the four records in users_.
      int user = static_cast<int>(rng() % 5);
      const char* name = names[rng() % std::size(names)];
      uint32_t addr = InetAddr(addresses[rng() % std::size(addresses)]);
      int port = ports[rng() % std::size(ports)];
      const char* path = paths[rng() % std::size(paths)];
      // Both forms get their own copy of the same name, so the ASSERT_STREQ below shows whether
      // they rewrite it the same way.
      char h1[256] = {}, h2[256] = {};
      std::snprintf(h1, sizeof h1, "%s", name);
      std::snprintf(h2, sizeof h2, "%s", name);
      int fast = EvaluateRuleSet(*set, user, port, h1, addr, path, &categories_);
      int slow = StepByStep(*set, user, port, h2, addr, path, &categories_);
      ASSERT_EQ(fast, slow) << "round " << round << " " << name << " user " << user << " port "
                            << port << path;
      ASSERT_STREQ(h1, h2) << "the name is normalised the same way";
      ++compared;
    }
  }
  EXPECT_EQ(compared, 8000);
}

TEST_F(RulesTest, ChecksWhileRulesReload) {
  for (const std::string& s : Rule(1, kDeny, {{kHost, 1}})) Sql(s);
  Rules rules;
  rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // Two threads keep checking a request that must be denied and one that must not, while rules
    // reload and windows are marked again; any answer that changes during a reload is counted in
    // wrong.
    threads.emplace_back([&] {
      while (!done) {
        if (Check(rules, {0, "bad.test", "192.0.2.66", 80, "/", 1}) != 1) wrong++;
        if (Check(rules, {0, "good.test", "203.0.113.1", 80, "/", 0}) != 0) wrong++;
      }
    });
  }
  threads.emplace_back([&] {
    while (!done) rules.MarkTimes(platform::ToLocal(kMonday1000));
  });
  std::thread reloader([&] {
    for (int i = 0; i < 5; ++i)
      rules.Load(&db_, &users_, categories_, platform::ToLocal(kMonday1000));
  });
  // The second reloader loads through its own database connection, so two loads can overlap
  // without sharing one connection.
  std::thread reloader2([&] {
    db::DbConnection other;
    EXPECT_EQ(other.ConnectBuiltIn("kestrel"), 1);
    for (int i = 0; i < 5; ++i)
      rules.Load(&other, &users_, categories_, platform::ToLocal(kMonday1000));
  });
  reloader.join();
  reloader2.join();
  // done is set only after both reloaders have joined, so the checks keep running for the whole
  // time reloads are happening.
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kestrel::service
