// The accounting cycle on SQLite: a cycle over 10000 registered programs of
// which none changed (no statement runs; the figure is per program), and a
// cycle in which 1000 programs received traffic (1000 UPDATEs grouped in one
// transaction), next to the same 1000 UPDATEs batched by hand in one
// transaction on the same connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace {

using kestrel::service::CEngine;

struct Setup {
  kestrel::testing::DbInstance instance;
  std::unique_ptr<CEngine> engine;
  std::string error;
};

// An engine on an empty database with n registered programs whose day rows
// are traf_id 1..n.
std::unique_ptr<Setup> MakeEngine(int n) {
  auto s = std::make_unique<Setup>();
  if (!s->instance.AddSqlite("kestrel", &s->error)) return s;
  {
    kestrel::db::DbConnection db;
    if (db.ConnectBuiltIn("kestrel") != 1 || !db.BeginTransaction()) {
      s->error = "no database";
      return s;
    }
    {
      auto q = db.Main();
      for (int i = 1; i <= n; ++i) {
        q.BindInteger(1, static_cast<uint32_t>(i));
        q.Exec("INSERT INTO traffic_use (traf_id, user_id, period) VALUES (?, 1, 0)",
               kestrel::db::kFetchLast);
      }
    }
    (void)db.EndTransaction(true);
    db.Disconnect();
  }
  s->engine = std::make_unique<CEngine>();
  kestrel::platform::Registry reg(kestrel::platform::RegistryFilePath(s->instance.root()));
  if (s->engine->InitEngine(reg) != 1) {
    s->error = "no engine";
    return s;
  }
  for (int i = 1; i <= n; ++i) {
    int index = s->engine->users().Append("/opt/programs/p" + std::to_string(i));
    auto& u = s->engine->users().at(index);
    u.user_id = 100000 + i;
    u.day_traf_id = i;
  }
  return s;
}

void BM_CycleUnchanged(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto s = MakeEngine(n);
  if (!s->error.empty()) {
    state.SkipWithError(s->error.c_str());
    return;
  }
  for (auto _ : state) s->engine->AccountingCycle();
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_program"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  s->engine->db().Disconnect();
}
BENCHMARK(BM_CycleUnchanged)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Each iteration: every program received 200 bytes; the cycle books them.
void BM_CycleChanged(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto s = MakeEngine(n);
  if (!s->error.empty()) {
    state.SkipWithError(s->error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) s->engine->users().at(i).recv_bytes = 200;
    state.ResumeTiming();
    s->engine->AccountingCycle();
  }
  state.SetItemsProcessed(state.iterations() * n);
  s->engine->db().Disconnect();
}
BENCHMARK(BM_CycleChanged)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same UPDATEs, one transaction, bound and run in a plain loop.
void BM_RawBatchedUpdate(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto s = MakeEngine(n);
  if (!s->error.empty()) {
    state.SkipWithError(s->error.c_str());
    return;
  }
  kestrel::db::DbConnection& db = s->engine->db();
  double value = 0;
  for (auto _ : state) {
    value += 1;
    if (!db.BeginTransaction()) {
      state.SkipWithError("no transaction");
      break;
    }
    {
      auto q = db.Main();
      for (int i = 1; i <= n; ++i) {
        q.BindReal(1, value);
        q.BindReal(2, 0);
        q.BindInteger(3, static_cast<uint32_t>(i));
        q.Exec("UPDATE traffic_use SET data = (?), senddata = (?) WHERE traf_id = (?)",
               kestrel::db::kFetchLast);
      }
    }
    (void)db.EndTransaction(true);
  }
  state.SetItemsProcessed(state.iterations() * n);
  db.Disconnect();
}
BENCHMARK(BM_RawBatchedUpdate)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
