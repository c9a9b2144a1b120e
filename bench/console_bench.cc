// The console's large lists on SQLite and (when the KESTREL_PG_* variables
// name a server) PostgreSQL: the program list of 10000 programs, read with a
// find per program and with the bulk statements, on a day whose rows exist
// and on a new day whose rows are created; and the resource tree with 50000
// detected sites. With the console's windows built, the same fills into the
// widgets as well: the program pane (its table model and the My Computer
// sums) and the tree widget, offscreen.
//   build/bench/console_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/console_engines.h"
#include "console/core/program_list.h"
#include "console/core/resource_tree.h"
#include "database/console_db.h"

#ifdef KESTREL_CONSOLE_GUI
#include <QApplication>

#include "console/gui/program_table_model.h"
#include "console/gui/user_object_view.h"
#include "console/gui/view_tree.h"
#endif

namespace {

using kestrel::console::ProgramSort;
using kestrel::db::ConsoleDb;
using kestrel::db::kFetchLast;

constexpr int kPrograms = 10000;
constexpr int kDetectedSites = 50000;
// Made by main, before any benchmark runs.
kestrel::bench::ConsoleEngines* g_engines = nullptr;

void Run(ConsoleDb* db, const std::string& sql) { db->ExecuteSql(sql.c_str(), kFetchLast); }

// The engine's database with the programs and detected sites, once.
bool Connect(benchmark::State& state, ConsoleDb* db) {
  static bool seeded[2] = {false, false};
  if (!g_engines->Connect(state, db)) return false;
  int engine = static_cast<int>(state.range(0));
  if (!seeded[engine]) {
    seeded[engine] = true;
    Run(db, "DELETE FROM users");
    Run(db, "DELETE FROM _HostsMonitored");
    Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kPrograms) +
                ") INSERT INTO users (group_id, username, fullname) SELECT 80, "
                "'/opt/apps/bin/app' || i, 'Application ' || i FROM n");
    Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kDetectedSites) +
                ") INSERT INTO _HostsMonitored (host_name) SELECT 'host' || i || '.example' "
                "FROM n");
  }
  return true;
}

// range(1): 0 a find per program, 1 the bulk statements; range(2): 1 when
// today's rows are removed before each fill (the first fill of a day).
void BM_ProgramList(benchmark::State& state) {
  ConsoleDb db;
  if (!Connect(state, &db)) return;
  bool bulk = state.range(1) == 1;
  bool new_day = state.range(2) == 1;
  kestrel::console::LocalDate today = kestrel::console::Today();
  size_t rows = 0;
  for (auto _ : state) {
    if (new_day) {
      state.PauseTiming();
      Run(&db, "DELETE FROM traffic_use");
      Run(&db, "DELETE FROM time_use");
      state.ResumeTiming();
    }
    auto list = bulk
                    ? kestrel::console::ReadProgramListBulk(&db, ProgramSort::kNameAscending, today)
                    : kestrel::console::ReadProgramList(&db, ProgramSort::kNameAscending, today);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["programs"] = static_cast<double>(rows);
}

void BM_ResourceTree(benchmark::State& state) {
  ConsoleDb db;
  if (!Connect(state, &db)) return;
  size_t detected = 0;
  for (auto _ : state) {
    auto tree = kestrel::console::ReadResourceTree(&db);
    detected = tree.detected_sites.size();
    benchmark::DoNotOptimize(tree.detected_sites.data());
  }
  state.counters["detected"] = static_cast<double>(detected);
}

#ifdef KESTREL_CONSOLE_GUI
// The program pane's refill (bulk statements, model reset, sums) and the
// resource tree widget's refill, on a day whose rows exist.
void BM_ProgramPane(benchmark::State& state) {
  ConsoleDb db;
  if (!Connect(state, &db)) return;
  kestrel::console::CUserObjectView view(&db);
  view.Refill();
  for (auto _ : state) view.Refill();
  state.counters["programs"] = view.model()->rowCount();
}

void BM_TreeWidget(benchmark::State& state) {
  ConsoleDb db;
  if (!Connect(state, &db)) return;
  kestrel::console::CViewTree tree(&db);
  for (auto _ : state) tree.Refill();
  state.counters["detected"] =
      tree.Branch(kestrel::console::ResourceKind::kDetectedSite)->childCount();
}

BENCHMARK(BM_ProgramPane)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_TreeWidget)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
#endif

BENCHMARK(BM_ProgramList)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"pg", "bulk", "newday"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ResourceTree)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
#ifdef KESTREL_CONSOLE_GUI
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
#endif
  kestrel::bench::ConsoleEngines engines;
  if (!engines.Open("console_bench", "_cbench")) return 1;
  g_engines = &engines;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
