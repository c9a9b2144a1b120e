// The request path's costs, printed as figures:
//
//  1. HandleWebFilterData in process on a mix of the payload fixtures
//     (requests, TLS, DNS, answers, FTP, bulk data both ways) with 50 rule
//     slots of the rules benchmark's shape, 1000 known programs and about
//     5000 open sessions, against a raw local socket round trip (client and
//     server on one CPU) measured in the same run.
//  2. SweepSessions journaling 10000 closed sessions (over 500 hosts, and
//     over 10000 hosts never seen), in rows per second, against a raw
//     batched INSERT of the same HostAccess rows (one transaction, the same
//     driver and statement) in the same run; on SQLite, and on PostgreSQL
//     when the KESTREL_PG_* variables name a server.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_round_trip.h"
#include "database/odbc_util.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::db::DbConnection;
using kestrel::db::kFetchLast;
using kestrel::service::CEngine;

std::string Fixture(const char* name) {
  return kestrel::testing::ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/" +
                                    name);
}

std::string UserName(int u) { return "C:\\Programs\\app" + std::to_string(u) + ".exe"; }

// 1000 programs, and 50 rules as the rules benchmark loads them: 200 hosts
// with addresses, 10 subnets, 20 ports, 5 words and 5 categories each.
void Populate(DbConnection& db) {
  // A fixed seed makes the random address octets the same on every run.
  std::mt19937 rng(5);
  // The whole fill is one transaction; a failure to begin or commit is only printed.
  if (!db.BeginTransaction()) std::fprintf(stderr, "request_path_bench: no transaction\n");
  auto q = db.Main();
  auto sql = [&](const std::string& s) { q.Exec(s.c_str(), kFetchLast); };
  // user_id u is stored with UserName(u - 1), so names[0..999] in main map to ids 1..1000.
  for (int u = 1; u <= 1000; ++u) {
    sql("INSERT INTO users (user_id, group_id, username) VALUES (" + std::to_string(u) + ", 80, '" +
        UserName(u - 1) + "')");
  }
  // Categories 101..140; site s goes to category 101 + s % 40, so site 41 lands in 102.
  for (int c = 1; c <= 40; ++c) {
    sql("INSERT INTO _Categories (cat_id, cat_name) VALUES (" + std::to_string(100 + c) + ", 'c')");
  }
  for (int s = 0; s < 2000; ++s) {
    sql("INSERT INTO _CategorySites (site_name, cat_id) VALUES ('site" + std::to_string(s) +
        ".cat.test', " + std::to_string(101 + s % 40) + ")");
  }
  // The counters run across all rules, so host, subnet and word ids never repeat: rule r owns
  // hosts 200(r - 1) + 1 to 200r.
  int host = 1, net = 1, word = 1;
  for (int r = 1; r <= 50; ++r) {
    std::string rid = std::to_string(r);
    sql("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (" + rid + ", " +
        std::to_string(r % 2) + ", '')");
    // Links one resource to the current rule by type code; this fill uses 2 for hosts, 4 subnets,
    // 5 the protocol, 7 words and 8 categories.
    auto res = [&](int type, int id) {
      sql("INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (" + rid + ", " +
          std::to_string(id) + ", " + std::to_string(type) + ")");
    };
    for (int h = 0; h < 200; ++h, ++host) {
      sql("INSERT INTO _Hosts (host_id, host_name) VALUES (" + std::to_string(host) + ", 'h" +
          std::to_string(host) + ".rule" + rid + ".example.test')");
      // Each host gets the address (11 + r).h.x.y with random x and y; rule 1, host 0 gives
      // 12.0.x.y.
      sql("INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" +
          std::to_string(host) + ", '" + std::to_string(11 + r) + "." + std::to_string(h) + "." +
          std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "', 1)");
      res(2, host);
    }
    for (int n = 0; n < 10; ++n, ++net) {
      // Rule r's ten subnets are (100 + r).0.0.0, (100 + r).16.0.0 up to (100 + r).144.0.0, all
      // with mask 255.240.0.0.
      sql("INSERT INTO _SubNetworks (net_id, net_addr, net_mask) VALUES (" + std::to_string(net) +
          ", '" + std::to_string(100 + r) + "." + std::to_string(n * 16) + ".0.0', '255.240.0.0')");
      res(4, net);
    }
    // The protocol id equals the rule id; its ports are 1000 + 20r + p, so rule 1 has 1020..1039
    // and no two rules share a port.
    sql("INSERT INTO _Protocols (id, proto_name) VALUES (" + rid + ", 'p')");
    for (int p = 0; p < 20; ++p) {
      sql("INSERT INTO _Ports (proto_id, port_number) VALUES (" + rid + ", " +
          std::to_string(1000 + r * 20 + p) + ")");
    }
    res(5, r);
    for (int w = 0; w < 5; ++w, ++word) {
      sql("INSERT INTO _Words (word_id, word) VALUES (" + std::to_string(word) + ", 'word" +
          std::to_string(word) + "')");
      res(7, word);
    }
    // Five categories per rule at 101 + (5r + c) % 40; rule 1 gets 106..110.
    for (int c = 0; c < 5; ++c) res(8, 101 + (r * 5 + c) % 40);
  }
  // The statement is closed before the commit.
  q.Close();
  if (!db.EndTransaction(true)) std::fprintf(stderr, "request_path_bench: fill not committed\n");
}

// One call's arguments. In the mix direction 1 carries requests and 2 answers; data points at a
// string that must outlive the Transfer.
struct Transfer {
  int direction;
  int user;
  int client_port;
  const char* host_ip;
  int host_port;
  const std::string* data;
};

int32_t Send(CEngine& engine, const std::vector<std::string>& names, const Transfer& t) {
  // The call interface's copies.
  char payload[1500];
  // At most 1000 bytes are copied and the rest of the 1500-byte buffer is zeroed, while the length
  // passed is the full size of the data, so a 1298-byte hello is copied as 1000 bytes and reported
  // as 1298.
  size_t n = t.data->size() < 1000 ? t.data->size() : 1000;
  std::memcpy(payload, t.data->data(), n);
  std::memset(payload + n, 0, sizeof payload - n);
  return engine.HandleWebFilterData(t.direction, names[static_cast<size_t>(t.user)].c_str(),
                                    t.client_port, "00-11", t.host_ip, t.host_port,
                                    kestrel::service::kWebFilterCheck, payload,
                                    static_cast<int32_t>(t.data->size()));
}

std::unique_ptr<CEngine> StartEngine(const kestrel::testing::DbInstance& instance,
                                     const char* dsn) {
  // The settings are written to the instance's registry before InitEngine reads them; nullptr
  // means InitEngine failed, and filtering starts only after a successful start.
  kestrel::platform::Registry reg(kestrel::platform::RegistryFilePath(instance.root()));
  kestrel::platform::RegKey key;
  reg.OpenKey(kestrel::service::kSettingsKeyPath, kestrel::platform::RegAccess::kWrite, &key);
  key.SetString("kestrel dsn", dsn);
  key.SetString("CategoryHost", "127.0.0.1");  // refused at once: lookups stay suspended
  key.SetDword("CategoryPort", 1);
  // The instance root with a trailing slash.
  key.SetString("path", instance.root() + "/");
  auto engine = std::make_unique<CEngine>();
  if (engine->InitEngine(reg) != 1) return nullptr;
  engine->StartFiltering();
  return engine;
}

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Journals 10000 closed sessions over `hosts` host names; rows per second.
double SweepRowsPerSecond(CEngine& engine, const std::vector<std::string>& names, int hosts,
                          int round) {
  // The round number goes into each host name, so the same round repeated gives the same names and
  // a new round gives unseen ones.
  std::vector<std::string> requests;
  for (int h = 0; h < hosts; ++h) {
    requests.push_back("GET / HTTP/1.1\r\nHost: s" + std::to_string(h) + ".r" +
                       std::to_string(round) + ".sweep.test\r\n\r\n");
  }
  // Each session is a distinct program and port: program i % 1000 on client port 20000 + i / 1000,
  // so i = 2500 is program 500 on port 20002; the requests cycle over the `hosts` names.
  for (int i = 0; i < kestrel::service::kMaxSessions; ++i) {
    Transfer t{1,
               i % 1000,
               20000 + i / 1000,
               "198.51.100.1",
               80,
               &requests[static_cast<size_t>(i % hosts)]};
    Send(engine, names, t);
  }
  // Ending idle activity with a tick an hour ahead makes every open session eligible to close;
  // only the sweep itself is timed.
  engine.EndIdleActivity(kestrel::platform::GetTickCount32() + 3600000);
  auto t0 = Clock::now();
  int rows = engine.SweepSessions();
  double s = Seconds(t0);
  // A short count is printed, and the rate still uses the rows actually written.
  if (rows != kestrel::service::kMaxSessions) std::printf("  (only %d rows written)\n", rows);
  return rows / s;
}

// The same number of HostAccess rows, inserted raw in one transaction.
double RawInsertRowsPerSecond(DbConnection& db) {
  // The timing includes the begin and the commit; rows cycle over programs 1..1000 and host ids
  // 1..500.
  auto t0 = Clock::now();
  auto q = db.Main();
  if (!db.BeginTransaction()) std::fprintf(stderr, "request_path_bench: no transaction\n");
  for (int i = 0; i < kestrel::service::kMaxSessions; ++i) {
    q.BindInteger(1, static_cast<uint32_t>(1 + i % 1000));
    q.BindInteger(2, static_cast<uint32_t>(1 + i % 500));
    q.BindInteger(3, 80);
    q.BindText(4, "2026.12.12 15:28:41");
    q.BindText(5, "/");
    q.BindReal(6, 1.1e-6);
    q.BindReal(7, 0);
    q.BindReal(8, 0.03);
    q.BindInteger(9, 0);
    q.Exec(
        "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", duration, "
        "mb_recv, mb_send, catid, blocked) VALUES ((?), (?), (?), (?), (?), (?), (?), (?), (?), 0)",
        kestrel::db::kFetchFirst);
  }
  if (!db.EndTransaction(true)) std::fprintf(stderr, "request_path_bench: fill not committed\n");
  return kestrel::service::kMaxSessions / Seconds(t0);
}

void SweepFigures(const char* engine_name, CEngine& engine, const std::vector<std::string>& names) {
  // The raw insert runs first; then 500 new hosts, the same 500 again (now known), and 10000 new
  // hosts in round 2.
  double raw = RawInsertRowsPerSecond(engine.db());
  double few = SweepRowsPerSecond(engine, names, 500, 1);
  // Same round number, so the host names match the previous call's and are already known.
  double again = SweepRowsPerSecond(engine, names, 500, 1);
  double many = SweepRowsPerSecond(engine, names, 10000, 2);
  std::printf("%s: raw batched INSERT of 10000 HostAccess rows: %.0f rows/s\n", engine_name, raw);
  std::printf("%s: SweepSessions, 10000 sessions over 500 new hosts:   %.0f rows/s (%.2f of raw)\n",
              engine_name, few, few / raw);
  std::printf("%s: SweepSessions, 10000 sessions over 500 known hosts: %.0f rows/s (%.2f of raw)\n",
              engine_name, again, again / raw);
  std::printf("%s: SweepSessions, 10000 sessions over 10000 new hosts: %.0f rows/s (%.2f of raw)\n",
              engine_name, many, many / raw);
}

}  // namespace

int main(int argc, char** argv) {
  // "calls": the first figure only (for profiling the request path).
  bool calls_only = argc > 1 && std::strcmp(argv[1], "calls") == 0;
  kestrel::testing::DbInstance instance;
  std::string error;
  if (!instance.AddSqlite("kestrel", &error)) {
    std::fprintf(stderr, "request_path_bench: %s\n", error.c_str());
    return 1;
  }
  {
    DbConnection db;
    if (db.ConnectBuiltIn("kestrel") != 1)
      std::fprintf(stderr, "request_path_bench: no database\n");
    // Filled before the engine starts, so InitEngine loads these programs and rules.
    Populate(db);
    db.Disconnect();
  }
  // The engine and its connection stay open until after the SQLite sweep figures.
  auto engine = StartEngine(instance, "kestrel");
  if (!engine) {
    std::fprintf(stderr, "request_path_bench: the engine did not start\n");
    return 1;
  }
  std::vector<std::string> names;
  // names[u] matches the users row with user_id u + 1.
  for (int u = 0; u < 1000; ++u) names.push_back(UserName(u));

  // About 5000 open sessions: five ports of every program on a page.
  std::vector<std::string> pages;
  for (int h = 0; h < 100; ++h) {
    pages.push_back("GET / HTTP/1.1\r\nHost: www.site" + std::to_string(h) + ".test\r\n\r\n");
  }
  // 1000 programs times 5 ports opens about 5000 sessions; program u, port p requests page (u + p)
  // % 100.
  for (int u = 0; u < 1000; ++u) {
    for (int p = 0; p < 5; ++p) {
      Send(*engine, names, {1, u, 40000 + p, "203.0.113.5", 80, &pages[(u + p) % 100]});
    }
  }
  const std::string get = Fixture("http-get-curl.bin"), wget = Fixture("http-get-wget.bin"),
                    hello = Fixture("tls-hello-curl.bin"), query = Fixture("dns-query-dig.bin"),
                    answer = Fixture("dns-answer-recursive.bin"),
                    response = Fixture("http-response.bin"), retr = Fixture("ftp-retr-curl.bin");
  // Seeded with 7; the bulk bytes take the first 1000 draws and the mix the ones after.
  std::mt19937 rng(7);
  std::string bulk(1000, '\0');
  for (char& c : bulk) c = static_cast<char>(rng());
  // The mix: one request, ClientHello, query or command in four transfers;
  // the rest answers and bulk data on the connections' ports.
  std::vector<Transfer> mix;
  // 4096 transfers chosen by i % 16: cases 0..6 one each of get, wget, hello, DNS query, DNS
  // answer, response and FTP; 7..10 bulk out; 11..15 bulk in, so 9 of every 16 are bulk.
  for (int i = 0; i < 4096; ++i) {
    int u = static_cast<int>(rng() % 1000);
    int port = 40000 + static_cast<int>(rng() % 5);
    switch (i % 16) {
      case 0:
        mix.push_back({1, u, port, "203.0.113.5", 80, &get});
        break;
      case 1:
        mix.push_back({1, u, port, "203.0.113.6", 80, &wget});
        break;
      case 2:
        mix.push_back({1, u, port, "203.0.113.7", 443, &hello});
        break;
      case 3:
        mix.push_back({1, u, 50000 + i % 1000, "192.0.2.53", 53, &query});
        break;
      case 4:
        mix.push_back({2, u, 50000 + i % 1000, "192.0.2.53", 53, &answer});
        break;
      case 5:
        mix.push_back({2, u, port, "203.0.113.5", 80, &response});
        break;
      case 6:
        mix.push_back({1, u, port, "203.0.113.8", 21, &retr});
        break;
      case 7:
      case 8:
      case 9:
      case 10:
        mix.push_back({1, u, port, "203.0.113.7", 443, &bulk});
        break;
      default:
        mix.push_back({2, u, port, "203.0.113.7", 443, &bulk});
        break;
    }
  }
  {
    // The session count is read while holding the engine lock.
    std::lock_guard<std::mutex> hold(engine->engine_lock());
    std::printf("open sessions before: %d; rule slots loaded from 50 rules; 1000 programs\n",
                engine->sessions().countLocked());
  }
  // Rounds of the mix; between rounds (not timed) the sessions that new
  // requests closed are swept, so the table stays near 5000 entries.
  const char* rounds_env = std::getenv("KESTREL_BENCH_ROUNDS");
  // Twenty timed rounds unless KESTREL_BENCH_ROUNDS sets another number.
  const int kRounds = rounds_env != nullptr ? std::atoi(rounds_env) : 20;
  // One round first, not timed: the first touch of each program's port
  // table and of the session entries faults pages in.
  for (const Transfer& t : mix) Send(*engine, names, t);
  // Sweeps what the untimed round closed before timing starts.
  engine->SweepSessions();
  double total_ns = 0;
  long calls = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto t0 = Clock::now();
    for (const Transfer& t : mix) Send(*engine, names, t);
    // Only the Send loop is timed; the sweep after it is not.
    total_ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    calls += static_cast<long>(mix.size());
    engine->SweepSessions();
  }
  (void)argv;
  double per_call = total_ns / static_cast<double>(calls);
  // The socket round trip is measured in the same process after the calls, as the floor for the
  // ratio.
  double rtt = kestrel::bench::RawRoundTripNs();
  {
    std::lock_guard<std::mutex> hold(engine->engine_lock());
    std::printf("open sessions after: %d\n", engine->sessions().countLocked());
  }
  std::printf(
      "HandleWebFilterData: %.0f ns a call (%ld calls); raw local socket round trip: "
      "%.0f ns; ratio %.3f (goal <= 0.25)\n",
      per_call, calls, rtt, per_call / rtt);

  // "calls" mode stops here, before any journaling.
  if (calls_only) {
    engine->db().Disconnect();
    return 0;
  }
  // The journal.
  engine->EndIdleActivity(kestrel::platform::GetTickCount32() + 3600000);
  // Closes and journals every remaining session, so the sweep figures start from an empty session
  // table.
  engine->SweepSessions();
  SweepFigures("SQLite", *engine, names);
  engine->db().Disconnect();
  // The SQLite engine is destroyed before PostgreSQL is set up.
  engine.reset();

  kestrel::testing::PgServer pg;
  if (kestrel::testing::PgServer::Find(&pg)) {
    // Unlike the other benchmarks, a failed PostgreSQL setup here ends the run with 1.
    if (!instance.AddPostgres(pg, "kestrel_pg", "_rpbench", &error, false)) {
      std::fprintf(stderr, "request_path_bench: PostgreSQL: %s\n", error.c_str());
      return 1;
    }
    {
      DbConnection db;
      if (db.Connect("kestrel_pg", instance.login()) != 1)
        std::fprintf(stderr, "request_path_bench: no PostgreSQL\n");
      if (!db.BeginTransaction()) std::fprintf(stderr, "request_path_bench: no transaction\n");
      auto q = db.Main();
      // Only the 1000 program rows are stored on PostgreSQL, with the same ids and names as on
      // SQLite; no rules are added.
      for (int u = 1; u <= 1000; ++u) {
        q.Exec(("INSERT INTO users (user_id, group_id, username) VALUES (" + std::to_string(u) +
                ", 80, '" + UserName(u - 1) + "')")
                   .c_str(),
               kFetchLast);
      }
      q.Close();
      if (!db.EndTransaction(true))
        std::fprintf(stderr, "request_path_bench: raw rows not committed\n");
    }
    // StartEngine rewrites the same registry with the PostgreSQL data source.
    auto pg_engine = StartEngine(instance, "kestrel_pg");
    if (!pg_engine) {
      std::fprintf(stderr, "request_path_bench: the engine did not start on PostgreSQL\n");
      return 1;
    }
    SweepFigures("PostgreSQL", *pg_engine, names);
    pg_engine->db().Disconnect();
  } else {
    std::printf("PostgreSQL: no server (KESTREL_PG_* not set)\n");
  }
  return 0;
}
