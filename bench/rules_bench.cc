// EvaluateRules for a user in all 50 slots, each slot holding 200 host
// names, 200 addresses, 10 subnets, 20 ports, 3 windows, 5 words and 5
// categories, on a mix of mostly non-matching and some matching requests;
// against a raw local socket round trip with client and server on one CPU,
// measured in the same run (the ratio's goal: <= 0.25 of a round trip). Also
// how long LoadRules takes for that set and the database's share of it.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_round_trip.h"
#include "database/rule_codes.h"
#include "platform/local_time.h"
#include "platform/names.h"
#include "service/accounts/user_load.h"
#include "service/rules/rule_statements.h"
#include "service/rules/rules.h"
#include "service/sites/categories.h"
#include "tests/db_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::db::CodeOf;
using kestrel::db::DbConnection;
using kestrel::db::kFetchLast;
using kestrel::db::ResourceKind;
using kestrel::service::HostAddressStatement;
using kestrel::service::ResourceStatement;
using kestrel::service::RuleObjectStatement;

// Writes the whole rule set in one transaction: one user, 40 categories holding 2000 sites, and 50
// rules, each linked through _RuleResources to its own hosts, subnets, protocol, windows, words
// and five categories. The id counters run on from rule to rule, so rule r's first host id is
// (r-1)*200+1, which the matching requests in TheSetup rely on. If the transaction cannot begin,
// nothing is written.
void Fill(DbConnection& db) {
  // A fixed seed gives the same random last two address octets on every run.
  std::mt19937 rng(5);
  if (!db.BeginTransaction()) return;
  {
    auto q = db.Main();
    auto sql = [&](const std::string& s) { q.Exec(s.c_str(), kFetchLast); };
    sql("INSERT INTO users (user_id, group_id, username) VALUES (1, 80, 'C:\\\\app.exe')");
    for (int c = 1; c <= 40; ++c) {
      sql("INSERT INTO _Categories (cat_id, cat_name) VALUES (" + std::to_string(100 + c) +
          ", 'c')");
    }
    // Site s goes to category 101 + s % 40, e.g. site0 to 101 and site41 to 102, so each of the 40
    // categories gets 50 sites.
    for (int s = 0; s < 2000; ++s) {
      sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('site" + std::to_string(s) +
          ".cat.test', " + std::to_string(101 + s % 40) + ")");
    }
    int host = 1, net = 1, proto = 1, time = 1, word = 1;
    for (int r = 1; r <= 50; ++r) {
      std::string rid = std::to_string(r);
      // Odd rules deny and even rules allow: rule 1 denies, rule 2 allows.
      auto action = r % 2 ? kestrel::db::RuleAction::kDeny : kestrel::db::RuleAction::kAllow;
      sql("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (" + rid + ", " +
          std::to_string(CodeOf(action)) + ", '')");
      auto res = [&](ResourceKind kind, int id) {
        sql("INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (" + rid + ", " +
            std::to_string(id) + ", " + std::to_string(CodeOf(kind)) + ")");
      };
      for (int h = 0; h < 200; ++h, ++host) {
        sql("INSERT INTO _Hosts (host_id, host_name) VALUES (" + std::to_string(host) + ", 'h" +
            std::to_string(host) + ".rule" + rid + ".example.test')");
        // Rule r's addresses begin with 11+r and take the host's index as the second octet, e.g.
        // host 0 of rule 1 is 12.0.x.y.
        sql("INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" +
            std::to_string(host) + ", '" + std::to_string(11 + r) + "." + std::to_string(h) + "." +
            std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "', " +
            std::to_string(CodeOf(kestrel::db::HostAddressKind::kDefined)) + ")");
        res(ResourceKind::kHost, host);
      }
      for (int n = 0; n < 10; ++n, ++net) {
        sql("INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES (" + std::to_string(net) +
            ", '" + std::to_string(100 + r) + "." + std::to_string(n * 16) +
            ".0.0', '255.240.0.0')");
        res(ResourceKind::kSubnet, net);
      }
      sql("INSERT INTO _Protocols (id, proto_name) VALUES (" + std::to_string(proto) + ", 'p')");
      for (int p = 0; p < 20; ++p) {
        // Rule r's ports run from 1000+r*20 to 1000+r*20+19, so no two rules share a port: rule 1
        // has 1020 to 1039, rule 2 has 1040 to 1059.
        sql("INSERT INTO _Ports (proto_id, port_number) VALUES (" + std::to_string(proto) + ", " +
            std::to_string(1000 + r * 20 + p) + ")");
      }
      // The rule is linked to the protocol that holds all 20 ports, not to each port.
      res(ResourceKind::kPort, proto++);
      for (int w = 0; w < 3; ++w, ++time) {
        sql("INSERT INTO _Times (time_id, dayofweek, starttime, stoptime) VALUES (" +
            std::to_string(time) + ", " + std::to_string(1 + w) + ", '08:00', '18:00')");
        res(ResourceKind::kTime, time);
      }
      for (int w = 0; w < 5; ++w, ++word) {
        sql("INSERT INTO _Words (word_id, word) VALUES (" + std::to_string(word) + ", 'word" +
            std::to_string(word) + "')");
        res(ResourceKind::kWord, word);
      }
      // Rule r takes categories 101 + (r*5+c) % 40: rule 1 gets 106 to 110, and rule 7 wraps round
      // to 101 to 105.
      for (int c = 0; c < 5; ++c) res(ResourceKind::kCategory, 101 + (r * 5 + c) % 40);
    }
  }
  // On failure the benchmarks still run, on whatever the database then holds.
  if (!db.EndTransaction(true)) std::fprintf(stderr, "rules_bench: the rule set was not stored\n");
}

// One request as EvaluateRules receives it; addr is the value InetAddr returns.
struct Req {
  std::string host;
  uint32_t addr;
  int port;
  std::string path;
};

// The database with the rules, the users and the categories, loaded once
// for all the benchmarks.
struct Setup {
  kestrel::testing::DbInstance instance;
  DbConnection db;
  kestrel::service::UserTable users;
  kestrel::service::GroupTable groups;
  kestrel::service::Categories categories;
  kestrel::service::Rules rules;
  kestrel::platform::LocalTime monday;
  std::vector<Req> reqs;
  bool ok = false;
};

// The lambda runs on the first call only, as a static local's initializer, and the Setup lives for
// the whole process. Each failure returns early with ok left false, which every benchmark that
// uses the database checks first.
Setup& TheSetup() {
  static Setup* s = [] {
    // Set before any local-time conversion, so ToLocal yields the same time of day on every
    // machine.
    setenv("TZ", "UTC", 1);
    auto* setup = new Setup();
    std::string error;
    if (!setup->instance.AddSqlite("kestrel", &error)) {
      std::fprintf(stderr, "rules_bench: %s\n", error.c_str());
      return setup;
    }
    DbConnection& db = setup->db;
    if (db.ConnectBuiltIn("kestrel") != 1) {
      std::fprintf(stderr, "rules_bench: no database\n");
      return setup;
    }
    Fill(db);
    kestrel::service::LoadUsers(
        kestrel::service::Accounts{&db, &setup->users, &setup->groups, nullptr});
    setup->categories.Load(&db);
    setup->monday = kestrel::platform::ToLocal(1797238800);  // Monday 2026-12-14 09:00 UTC
    // Users and categories are loaded before the rules, since Load takes both.
    setup->rules.Load(&db, &setup->users, setup->categories, setup->monday);
    std::vector<Req>& reqs = setup->reqs;
    // Requests: 90 in 100 match nothing, the rest a host, a subnet or a site.
    for (int i = 0; i < 1000; ++i) {
      // Only i divisible by 10 make kind 0, so 100 of the 1000 requests go to the matching branch.
      int kind = i % 10;
      if (kind == 0) {
        int r = 1 + i % 50;
        // A host of rule r, in its subnet, at its port, with its word.
        reqs.push_back({"h" + std::to_string((r - 1) * 200 + 1) + ".rule" + std::to_string(r) +
                            ".example.test",
                        kestrel::platform::InetAddr((std::to_string(100 + r) + ".16.0.5").c_str()),
                        1000 + r * 20, "/index.html?word" + std::to_string((r - 1) * 5 + 1)});
      } else {
        reqs.push_back(
            {"www.news" + std::to_string(i) + ".example.org",
             kestrel::platform::InetAddr(("198.51." + std::to_string(i % 256) + ".1").c_str()), 443,
             "/articles/today?id=" + std::to_string(i)});
      }
      // i = 7, 57, 107 and so on: 20 requests from the non-matching branch get a name from
      // _CategorySites instead (site7.cat.test), and all of them exist because i < 2000.
      if (i % 50 == 7) reqs.back().host = "site" + std::to_string(i) + ".cat.test";
    }
    setup->ok = true;
    return setup;
  }();
  return *s;
}

// Written by BM_LoadRules and BM_RawRoundTrip, and read by later benchmarks for their ratios. Zero
// means not measured, and the ratio counter is left out.
double g_load_ms = 0;
double g_round_trip_ns = 0;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_LoadRules(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ok) return state.SkipWithError("no database");
  // The fastest iteration is reported, not the mean.
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Reloads into the same Rules object each time; Current() afterwards returns the set from the
    // last load.
    s.rules.Load(&s.db, &s.users, s.categories, s.monday);
    auto t1 = Clock::now();
    // Manual time is given in seconds, hence milliseconds / 1e3.
    state.SetIterationTime(Ms(t0, t1) / 1e3);
    best = std::min(best, Ms(t0, t1));
  }
  g_load_ms = best;
  auto set = s.rules.Current();
  state.counters["load_ms"] = best;
  state.counters["slots"] = set->slot_count;
  state.counters["trie_nodes"] = static_cast<double>(set->nodes.size());
  state.counters["name_paths"] = static_cast<double>(set->name_paths.size());
}

// The database's share of LoadRules: the same statements run without
// building anything.
void BM_RuleStatements(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.ok) return state.SkipWithError("no database");
  DbConnection& db = setup.db;
  double best = 1e30;
  for (auto _ : state) {
    auto t2 = Clock::now();
    {
      // For each of the 50 rules, each of the ten statements runs with the rule id bound to
      // parameter 1. Every row is fetched and discarded, and the query is closed before the next
      // statement.
      auto q = db.Rules();
      for (int r = 1; r <= 50; ++r) {
        for (const std::string* s :
             {&ResourceStatement(ResourceKind::kHost), &HostAddressStatement(ResourceKind::kHost),
              &ResourceStatement(ResourceKind::kSubnet), &ResourceStatement(ResourceKind::kPort),
              &ResourceStatement(ResourceKind::kTime), &ResourceStatement(ResourceKind::kWord),
              &ResourceStatement(ResourceKind::kCategory),
              &ResourceStatement(ResourceKind::kMonitoredHost),
              &RuleObjectStatement(kestrel::db::RuleObjectKind::kProgram),
              &RuleObjectStatement(kestrel::db::RuleObjectKind::kGroup)}) {
          q.BindInteger(1, static_cast<uint32_t>(r));
          q.Exec(s->c_str(), kestrel::db::kFetchOpen);
          while (kestrel::db::Succeeded(q.Fetch())) {
          }
          q.Close();
        }
      }
    }
    auto t3 = Clock::now();
    state.SetIterationTime(Ms(t2, t3) / 1e3);
    best = std::min(best, Ms(t2, t3));
  }
  state.counters["statements_ms"] = best;
  // Filled in only when BM_LoadRules ran earlier in this process.
  if (g_load_ms > 0) state.counters["share_of_load_pct"] = 100.0 * best / g_load_ms;
}

void BM_RawRoundTrip(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    // One round trip per iteration; registered with a single iteration.
    ns = kestrel::bench::RawRoundTripNs();
    state.SetIterationTime(ns / 1e9);
  }
  g_round_trip_ns = ns;
  state.counters["round_trip_ns"] = ns;
}

void BM_EvaluateRules(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ok) return state.SkipWithError("no database");
  // EvaluateRules takes a writable char array, so each request's name is copied into it afresh.
  // snprintf cuts names longer than 255 characters.
  char host[256];
  int denied = 0;
  double best_ns = 1e30;
  for (auto _ : state) {
    denied = 0;
    auto t0 = Clock::now();
    for (const Req& r : s.reqs) {
      std::snprintf(host, sizeof host, "%s", r.host.c_str());
      // Sums the return values over every request of one pass; reset at the start of each pass.
      denied += s.rules.EvaluateRules(0, r.port, host, r.addr, r.path.c_str(), &s.categories);
    }
    auto t1 = Clock::now();
    // Per-request cost of the pass: for 1000 requests, a 0.5 ms pass gives 0.5 * 1e6 / 1000 = 500
    // ns.
    best_ns = std::min(best_ns, Ms(t0, t1) * 1e6 / static_cast<double>(s.reqs.size()));
  }
  state.counters["ns_per_request"] = best_ns;
  state.counters["denied"] = denied;
  state.counters["requests"] = static_cast<double>(s.reqs.size());
  // Compared against the goal of at most 0.25 of a round trip.
  if (g_round_trip_ns > 0) state.counters["of_a_round_trip"] = best_ns / g_round_trip_ns;
}

}  // namespace

// Run in registration order, so g_load_ms is set before BM_RuleStatements reads it, and
// g_round_trip_ns before BM_EvaluateRules reads it.
BENCHMARK(BM_LoadRules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RuleStatements)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
// Without manual time, the library times the loop and picks the iteration count; ns_per_request is
// the best pass by this code's own clock.
BENCHMARK(BM_EvaluateRules)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
