// Costs of the access layer on SQLite and (when the KESTREL_PG_* variables
// name a server) PostgreSQL: a one-row SELECT by key, an INSERT of a
// HostAccess row with autocommit, and the same inserts grouped 100 to a
// transaction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "database/connection.h"
#include "tests/db_fixture.h"

namespace {

using kestrel::db::DbConnection;
using kestrel::db::kFetchFirst;

// Set by main before any benchmark runs; it holds the SQLite data source and, when a server was
// found, the PostgreSQL one, and supplies the login that Connect uses.
kestrel::testing::DbInstance* g_instance;
bool g_have_pg = false;
// Smallest user_id after BM_SelectByKey's refill; the timed loop looks up keys first_ to first_ +
// 999.
uint32_t first_ = 0;

const char* Dsn(int engine) { return engine == 0 ? "kestrel" : "kestrel_pg"; }

void InsertHostAccess(DbConnection& db, int i) {
  auto q = db.Main();
  q.BindInteger(1, 7);
  q.BindInteger(2, static_cast<uint32_t>(i % 1000));
  q.BindInteger(3, 443);
  q.BindText(4, "2026.12.12 15:28:41");
  q.BindText(5, "/index.html?q=kestrel");
  q.BindReal(6, 0.0125);
  q.BindReal(7, 12.5);
  q.BindReal(8, 1.25);
  q.BindInteger(9, 12);
  q.BindInteger(10, 0);
  q.Exec(
      "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", duration, "
      "mb_recv, mb_send, catid, blocked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      kFetchFirst);
}

// Connects to the benchmark's engine (range 0: SQLite, 1: PostgreSQL);
// false, with the benchmark skipped, when that is not possible.
bool Connect(benchmark::State& state, DbConnection* db) {
  int engine = static_cast<int>(state.range(0));
  if (engine == 1 && !g_have_pg) {
    state.SkipWithError("no PostgreSQL server");
    return false;
  }
  // Connect returns 1 on success; any other value skips the run.
  if (db->Connect(Dsn(engine), g_instance->login()) != 1) {
    state.SkipWithError("cannot connect");
    return false;
  }
  return true;
}

void BM_SelectByKey(benchmark::State& state) {
  DbConnection db;
  if (!Connect(state, &db)) return;
  {
    // Not timed: the users table is emptied and refilled with 1000 rows, so each run starts from
    // the same table whatever earlier runs left.
    auto q = db.Main();
    q.Exec("DELETE FROM users", kFetchFirst);
    for (int i = 0; i < 1000; ++i) {
      q.BindText(1, "C:\\Programs\\app" + std::to_string(i) + ".exe");
      q.BindText(2, "app");
      q.Exec("INSERT INTO users (group_id, username, fullname) VALUES (80, (?), (?))", kFetchFirst);
    }
    q.Exec("SELECT MIN(user_id) FROM users", kFetchFirst);
    first_ = static_cast<uint32_t>(q.Int(1));
  }
  int i = 0;
  for (auto _ : state) {
    auto q = db.Main();
    // i++ % 1000 cycles through the 1000 keys, so consecutive iterations read different rows.
    q.BindInteger(1, first_ + static_cast<uint32_t>(i++ % 1000));
    q.Exec("SELECT username, blocked, mode, traflim FROM users WHERE user_id = (?)", kFetchFirst);
    // Touching the first byte of the first column keeps the fetched value in use.
    benchmark::DoNotOptimize(q.col(1)[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertAutocommit(benchmark::State& state) {
  DbConnection db;
  if (!Connect(state, &db)) return;
  int i = 0;
  for (auto _ : state) InsertHostAccess(db, i++);
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertTransaction100(benchmark::State& state) {
  DbConnection db;
  if (!Connect(state, &db)) return;
  int i = 0;
  for (auto _ : state) {
    if (!db.BeginTransaction()) {
      state.SkipWithError("no transaction");
      return;
    }
    // i carries over between iterations, so host ids keep cycling across transactions; each
    // iteration counts as 100 items.
    for (int k = 0; k < 100; ++k) InsertHostAccess(db, i++);
    if (!db.EndTransaction(true)) {
      state.SkipWithError("the transaction failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

// Argument 0 selects SQLite and 1 PostgreSQL; the PostgreSQL runs skip themselves when no server
// was set up.
BENCHMARK(BM_SelectByKey)->Arg(0)->Arg(1)->ArgName("pg");
BENCHMARK(BM_InsertAutocommit)->Arg(0)->Arg(1)->ArgName("pg");
BENCHMARK(BM_InsertTransaction100)->Arg(0)->Arg(1)->ArgName("pg");

}  // namespace

int main(int argc, char** argv) {
  kestrel::testing::DbInstance instance;
  g_instance = &instance;
  std::string error;
  if (!instance.AddSqlite("kestrel", &error)) {
    std::fprintf(stderr, "db_bench: %s\n", error.c_str());
    return 1;
  }
  kestrel::testing::PgServer pg;
  if (kestrel::testing::PgServer::Find(&pg)) {
    // A failed PostgreSQL setup only prints a message; the SQLite runs still go ahead.
    g_have_pg = instance.AddPostgres(pg, "kestrel_pg", "_bench", &error, false);
    if (!g_have_pg) std::fprintf(stderr, "db_bench: PostgreSQL skipped: %s\n", error.c_str());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
