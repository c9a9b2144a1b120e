// The access log over a journal of 1,000,000 HostAccess rows (50 programs,
// 5000 hosts, 100 days of 10000 accesses) on SQLite and, when the
// KESTREL_PG_* variables name a server, PostgreSQL: the pages view of one
// day of all programs (10000 rows), the pages view of one program over the
// whole time (20000 rows matched, stopped at 10000), and the sites view of
// all programs and of one program over the whole time (1,000,000 and 20000
// rows grouped into 5000 sites). Each figure includes the category and
// protocol names.
//   build/bench/access_log_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/console_engines.h"
#include "console/core/access_log.h"
#include "database/console_db.h"

namespace {

using kestrel::console::AccessLog;
using kestrel::console::LogQuery;
using kestrel::console::LogView;
using kestrel::db::ConsoleDb;

constexpr int kRows = 1000000;
constexpr int kPrograms = 50;
constexpr int kHosts = 5000;
// Made by main, before any benchmark runs.
kestrel::bench::ConsoleEngines* g_engines = nullptr;

void Run(ConsoleDb* db, const std::string& sql) { db->ExecuteSql(sql.c_str(), 0); }

// The journal, once per engine: access i is made by program i % 50 + 1 to
// host i % 5000 + 1 on day i / 10000 from 1 January 2026, 8 s apart.
bool Connect(benchmark::State& state, ConsoleDb* db) {
  static bool seeded[2] = {false, false};
  if (!g_engines->Connect(state, db)) return false;
  int engine = static_cast<int>(state.range(0));
  if (seeded[engine]) return true;
  seeded[engine] = true;
  std::string n = std::to_string(kRows);
  for (const char* t : {"DELETE FROM HostAccess", "DELETE FROM _HostsMonitored",
                        "DELETE FROM _Protocols", "DELETE FROM _Ports"}) {
    Run(db, t);
  }
  Run(db, "INSERT INTO _Protocols (proto_name) VALUES ('HTTP')");
  Run(db, "INSERT INTO _Ports (proto_id, port_number) SELECT id, 80 FROM _Protocols");
  if (engine == 0) {
    Run(db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kHosts) +
            ") INSERT INTO _HostsMonitored (host_name) SELECT 'host' || i || '.example' FROM n");
    Run(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
                " - 1) INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, "
                "\"action\", duration, mb_recv, mb_send, catid, blocked) SELECT i % 50 + 1, "
                "(SELECT MIN(host_id) FROM _HostsMonitored) + i % 5000, 80 + (i % 3) * 363, "
                "strftime('%Y.%m.%d %H:%M:%S', '2026-01-01', '+' || (i / 10000) || ' days', '+' "
                "|| ((i % 10000) * 8) || ' seconds'), '/page/' || i, 0, 12.5, 1.5, i % 20, 0 FROM "
                "n");
  } else {
    Run(db,
        "INSERT INTO _HostsMonitored (host_name) SELECT 'host' || i || '.example' FROM "
        "generate_series(1, " +
            std::to_string(kHosts) + ") AS i");
    Run(db,
        "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
        "duration, mb_recv, mb_send, catid, blocked) SELECT i % 50 + 1, (SELECT "
        "MIN(host_id) FROM _HostsMonitored) + i % 5000, 80 + (i % 3) * 363, "
        "to_char(TIMESTAMP '2026-01-01' + (i / 10000) * INTERVAL '1 day' + ((i % 10000) * "
        "8) * INTERVAL '1 second', 'YYYY.MM.DD HH24:MI:SS'), '/page/' || i, 0, 12.5, 1.5, "
        "i % 20, 0 FROM generate_series(0, " +
            n + " - 1) AS i");
    Run(db, "ANALYZE");
  }
  return true;
}

// range(0): engine; range(1): 0 pages of all programs on one day, 1 pages
// of one program over the whole time, 2 sites of all programs over the
// whole time, 3 sites of one program over the whole time.
void BM_AccessLog(benchmark::State& state) {
  ConsoleDb db;
  if (!Connect(state, &db)) return;
  LogQuery q;
  int which = static_cast<int>(state.range(1));
  q.view = which < 2 ? LogView::kSitesAndPages : LogView::kSitesOnly;
  q.user_id = which % 2 == 1 ? 7 : 0;
  q.first = which == 0 ? kestrel::console::LocalDate{2026, 2, 20}
                       : kestrel::console::LocalDate{2026, 1, 1};
  q.last = which == 0 ? q.first : kestrel::console::LocalDate{2026, 12, 31};
  q.ascending = false;
  size_t rows = 0;
  bool truncated = false;
  for (auto _ : state) {
    AccessLog log = kestrel::console::ReadAccessLog(&db, q);
    rows = log.pages.size() + log.sites.size();
    truncated = log.truncated;
    benchmark::DoNotOptimize(log.pages.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["stopped"] = truncated ? 1 : 0;
}

BENCHMARK(BM_AccessLog)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"pg", "view"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  kestrel::bench::ConsoleEngines engines;
  if (!engines.Open("access_log_bench", "_albench")) return 1;
  g_engines = &engines;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
