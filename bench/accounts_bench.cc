// FindUserByName over a full table (a hit at the start, at the end, and a
// miss), and the start-up load of 1000 programs with their rows on SQLite.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "service/accounts/user_table.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace {

using kestrel::service::UserTable;

std::string Name(int i) { return "C:\\Program Files\\Vendor " + std::to_string(i) + "\\app.exe"; }

UserTable* FullTable() {
  static UserTable* table = [] {
    auto* t = new UserTable();
    for (int i = 0; i < kestrel::service::kMaxUsers; ++i) t->Append(Name(i));
    return t;
  }();
  return table;
}

void BM_FindUserByName(benchmark::State& state) {
  UserTable* t = FullTable();
  std::string name = state.range(0) == 0   ? Name(0)
                     : state.range(0) == 1 ? Name(kestrel::service::kMaxUsers - 1)
                                           : std::string("C:\\nowhere.exe");
  for (auto _ : state) benchmark::DoNotOptimize(t->FindUserByName(name));
}
// 0 = the first record, 1 = the last of 10000, 2 = a miss.
BENCHMARK(BM_FindUserByName)->Arg(0)->Arg(1)->Arg(2);

void BM_StartUpLoad1000(benchmark::State& state) {
  kestrel::testing::DbInstance instance;
  std::string error;
  if (!instance.AddSqlite("kestrel", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    kestrel::db::DbConnection db;
    if (db.ConnectBuiltIn("kestrel") != 1 || !db.BeginTransaction()) {
      state.SkipWithError("no database");
      return;
    }
    auto q = db.Main();
    for (int i = 1; i <= 1000; ++i) {
      q.BindInteger(1, static_cast<uint32_t>(i));
      q.BindText(2, Name(i));
      // Every third program has a monthly traffic limit with two billing rows.
      q.BindInteger(3, i % 3 == 0 ? 1 : 0);
      q.Exec(
          "INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod) "
          "VALUES (?, 80, ?, ?, 100, 2)",
          kestrel::db::kFetchLast);
    }
    if (!db.EndTransaction(true)) {
      state.SkipWithError("the programs were not stored");
      return;
    }
  }
  kestrel::platform::Registry reg(kestrel::platform::RegistryFilePath(instance.root()));
  for (auto _ : state) {
    auto engine = std::make_unique<kestrel::service::CEngine>();
    if (engine->InitEngine(reg) != 1) state.SkipWithError("start-up failed");
    benchmark::DoNotOptimize(engine->users().count());
    engine->db().Disconnect();
  }
}
BENCHMARK(BM_StartUpLoad1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
