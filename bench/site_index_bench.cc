// The site index against std::unordered_set<std::string> on 1,000,000
// generated site names (KESTREL_BENCH_NAMES for another number): build time
// and memory, lookup time (half present, half absent; then each kind alone),
// and names added one by one to the loaded index. Each index figure carries
// its ratio to the set's as a counter (goals: build <= 1, memory <= 0.5,
// lookup <= 1.5). Time is measured per pass over all names (manual time), the
// best of three passes: other work on this machine slows single passes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "service/sites/site_index.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::service::SiteIndex;
using NameSet = std::unordered_set<std::string>;

// Names shaped like real ones: one or two labels of words and digits under
// a handful of common endings.
std::vector<std::string> Names(size_t n, uint32_t seed) {
  static const char* words[] = {"news",   "shop",  "mail",   "video", "cloud", "bank",  "game",
                                "photo",  "music", "travel", "sport", "forum", "wiki",  "cdn",
                                "static", "img",   "api",    "blog",  "store", "market"};
  static const char* endings[] = {".com",   ".ru",   ".net", ".org",    ".de",
                                  ".co.uk", ".info", ".io",  ".com.ua", ".su"};
  std::mt19937 rng(seed);
  std::vector<std::string> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Letters mostly, as in real names: a word, or a made-up label of 4 to
    // 12 letters, sometimes a digit or a hyphen, under a common ending.
    std::string name;
    if (rng() % 4 == 0) name += std::string(words[rng() % 20]) + ".";
    int len = 4 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) {
      uint32_t r = rng() % 40;
      name += r < 36   ? static_cast<char>('a' + r % 26)
              : r < 39 ? static_cast<char>('0' + r % 10)
                       : '-';
    }
    if (rng() % 3 == 0) name += words[rng() % 20];
    name += endings[rng() % 10];
    v.push_back(name);
  }
  return v;
}

size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The names, the probes and one set and one index holding the names, made
// once for all the benchmarks.
struct Data {
  size_t count;
  std::vector<std::string> names;
  std::vector<std::string> mixed;    // half absent, half present, shuffled
  std::vector<std::string> present;  // present only
  std::vector<std::string> absent;   // absent only (almost all)
  NameSet set;
  std::unique_ptr<SiteIndex> index;
};

std::unique_ptr<SiteIndex> BuildIndex(const std::vector<std::string>& names) {
  // Filled the way the service loads its categories: the names gathered in
  // a batch, then entered at once.
  auto index = std::make_unique<SiteIndex>();
  kestrel::service::SiteBatch batch;
  batch.Reserve(names.size(), names.size() * 20);
  for (const std::string& n : names) batch.Add(n, 3);
  index->AddAll(batch);
  return index;
}

Data& TheData() {
  static Data* d = [] {
    auto* data = new Data();
    const char* env = std::getenv("KESTREL_BENCH_NAMES");
    data->count = env != nullptr ? std::strtoul(env, nullptr, 10) : 1000000;
    size_t n = data->count;
    data->names = Names(n, 1);
    data->mixed = Names(n / 2, 2);
    for (size_t i = 0; i < n / 2; ++i) data->mixed.push_back(data->names[i * 2]);
    std::shuffle(data->mixed.begin(), data->mixed.end(), std::mt19937(3));
    data->present.assign(data->names.begin(), data->names.begin() + static_cast<ptrdiff_t>(n / 2));
    std::shuffle(data->present.begin(), data->present.end(), std::mt19937(5));
    data->absent = Names(n / 2, 6);
    for (const std::string& name : data->names) data->set.insert(name);
    data->index = BuildIndex(data->names);
    return data;
  }();
  return *d;
}

// Figures of the set, for the index's ratios (the set's benchmark runs first).
struct SetFigures {
  double build_s = 0, bytes = 0, lookup_ns[3] = {0, 0, 0};
  size_t hits[3] = {0, 0, 0};
} g_set;

void BM_BuildSet(benchmark::State& state) {
  Data& d = TheData();
  double best = 1e30, bytes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto t0 = Clock::now();
    auto set = std::make_unique<NameSet>();
    for (const std::string& n : d.names) set->insert(n);
    auto t1 = Clock::now();
    bytes = static_cast<double>(HeapInUse() - before);
    state.SetIterationTime(Seconds(t0, t1));
    best = std::min(best, Seconds(t0, t1));
    state.counters["names"] = static_cast<double>(set->size());
  }
  g_set.build_s = best;
  g_set.bytes = bytes;
  state.counters["build_s"] = best;
  state.counters["memory_MB"] = bytes / 1e6;
}

void BM_BuildIndex(benchmark::State& state) {
  Data& d = TheData();
  double best = 1e30, bytes = 0;
  size_t nodes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto t0 = Clock::now();
    std::unique_ptr<SiteIndex> index = BuildIndex(d.names);
    auto t1 = Clock::now();
    // Its blocks are mapped by the index itself, outside the heap.
    bytes = static_cast<double>(HeapInUse() - before + index->bytes_reserved());
    nodes = index->node_count();
    state.SetIterationTime(Seconds(t0, t1));
    best = std::min(best, Seconds(t0, t1));
  }
  state.counters["build_s"] = best;
  state.counters["memory_MB"] = bytes / 1e6;
  state.counters["nodes_of_20_bytes"] = static_cast<double>(nodes);
  if (g_set.build_s > 0) {
    state.counters["build_vs_set"] = best / g_set.build_s;
    state.counters["memory_vs_set"] = bytes / g_set.bytes;
  }
}

const std::vector<std::string>& Probes(int kind) {
  Data& d = TheData();
  return kind == 0 ? d.mixed : kind == 1 ? d.present : d.absent;
}

const char* const kProbeKinds[] = {"mixed", "present", "absent"};

void BM_LookupSet(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  const std::vector<std::string>& probes = Probes(kind);
  const NameSet& set = TheData().set;
  double best = 1e30;
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    auto t0 = Clock::now();
    for (const std::string& p : probes) hits += set.count(p);
    auto t1 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    best = std::min(best, Seconds(t0, t1));
  }
  double ns = best / static_cast<double>(probes.size()) * 1e9;
  g_set.lookup_ns[kind] = ns;
  g_set.hits[kind] = hits;
  state.SetLabel(kProbeKinds[kind]);
  state.counters["lookup_ns"] = ns;
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_LookupIndex(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0));
  const std::vector<std::string>& probes = Probes(kind);
  const SiteIndex& index = *TheData().index;
  double best = 1e30;
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    auto t0 = Clock::now();
    for (const std::string& p : probes) hits += index.Contains(p, 3);
    auto t1 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    best = std::min(best, Seconds(t0, t1));
  }
  double ns = best / static_cast<double>(probes.size()) * 1e9;
  state.SetLabel(kProbeKinds[kind]);
  state.counters["lookup_ns"] = ns;
  state.counters["hits"] = static_cast<double>(hits);
  if (g_set.lookup_ns[kind] > 0) state.counters["lookup_vs_set"] = ns / g_set.lookup_ns[kind];
  if (hits != g_set.hits[kind]) state.SkipWithError("MISMATCH: the index and the set differ");
}

// Names the service learns while it runs are added one at a time to the
// loaded index: their cost, and the lookups afterwards.
void BM_AddOneByOne(benchmark::State& state) {
  Data& d = TheData();
  std::vector<std::string> later = Names(d.count / 10, 4);
  double add_ns = 0, lookup_ns = 0;
  size_t hits_after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SiteIndex> index = BuildIndex(d.names);
    state.ResumeTiming();
    auto t0 = Clock::now();
    for (const std::string& n : later) index->Add(n, 4);
    auto t1 = Clock::now();
    hits_after = 0;
    for (const std::string& p : d.mixed) hits_after += index->Contains(p, 3);
    auto t2 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    add_ns = Seconds(t0, t1) / static_cast<double>(later.size()) * 1e9;
    lookup_ns = Seconds(t1, t2) / static_cast<double>(d.mixed.size()) * 1e9;
  }
  state.counters["names_added"] = static_cast<double>(later.size());
  state.counters["add_ns"] = add_ns;
  state.counters["lookup_after_ns"] = lookup_ns;
  if (hits_after != g_set.hits[0]) state.SkipWithError("MISMATCH after additions");
}

}  // namespace

// Registered in this order, and run in it: the set's figures come first.
BENCHMARK(BM_BuildSet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookupSet)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LookupIndex)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AddOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
