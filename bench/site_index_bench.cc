// The site index against std::unordered_set<std::string> on 1,000,000
// generated site names, in one run: build time, memory, and lookup time
// (half present, half absent; then each kind alone). Prints its figures and the ratios.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "service/sites/site_index.h"

namespace {

using Clock = std::chrono::steady_clock;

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

struct Lookups {
  double set_ns = 1e30, index_ns = 1e30;
  size_t hits_set = 0, hits_index = 0;
};

// The probes looked up in both, in turns, the best of three passes of each:
// other work on this machine slows single passes by up to half.
Lookups Compare(const std::vector<std::string>& probes, const std::unordered_set<std::string>& set,
                const kestrel::service::SiteIndex& index) {
  Lookups r;
  for (int pass = 0; pass < 3; ++pass) {
    r.hits_set = r.hits_index = 0;
    auto t0 = Clock::now();
    for (const std::string& p : probes) r.hits_set += set.count(p);
    auto t1 = Clock::now();
    for (const std::string& p : probes) r.hits_index += index.Contains(p, 3);
    auto t2 = Clock::now();
    double n = static_cast<double>(probes.size());
    r.set_ns = std::min(r.set_ns, Seconds(t0, t1) / n * 1e9);
    r.index_ns = std::min(r.index_ns, Seconds(t1, t2) / n * 1e9);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // The number of names may be given (for a look at smaller indexes).
  const size_t kNames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  std::vector<std::string> names = Names(kNames, 1);
  std::vector<std::string> probes = Names(kNames / 2, 2);  // mostly misses
  for (size_t i = 0; i < kNames / 2; ++i) probes.push_back(names[i * 2]);
  std::shuffle(probes.begin(), probes.end(), std::mt19937(3));

  size_t before = HeapInUse();
  auto t0 = Clock::now();
  auto* set = new std::unordered_set<std::string>();
  for (const std::string& n : names) set->insert(n);
  auto t1 = Clock::now();
  size_t set_bytes = HeapInUse() - before;

  // The index is filled the way the service loads its categories: the
  // names gathered in a batch, then entered at once.
  before = HeapInUse();
  auto t2 = Clock::now();
  auto* index = new kestrel::service::SiteIndex();
  {
    kestrel::service::SiteBatch batch;
    batch.Reserve(names.size(), names.size() * 20);
    for (const std::string& n : names) batch.Add(n, 3);
    index->AddAll(batch);
  }
  auto t3 = Clock::now();
  // Its blocks are mapped by the index itself, outside the heap.
  size_t index_bytes = HeapInUse() - before + index->bytes_reserved();

  Lookups mixed = Compare(probes, *set, *index);
  std::vector<std::string> hits(names.begin(), names.begin() + static_cast<ptrdiff_t>(kNames / 2));
  std::shuffle(hits.begin(), hits.end(), std::mt19937(5));
  Lookups only_hits = Compare(hits, *set, *index);
  Lookups only_misses = Compare(Names(kNames / 2, 6), *set, *index);
  size_t hits_set = mixed.hits_set, hits_index = mixed.hits_index;
  double look_set = mixed.set_ns, look_index = mixed.index_ns;
  double build_set = Seconds(t0, t1), build_index = Seconds(t2, t3);
  std::printf("names: %zu distinct of %zu, probes: %zu (%zu hits)\n", set->size(), kNames,
              probes.size(), hits_set);
  std::printf("unordered_set: build %.3f s, memory %.1f MB, lookup %.1f ns\n", build_set,
              static_cast<double>(set_bytes) / 1e6, look_set);
  std::printf(
      "site index:    build %.3f s, memory %.1f MB (%zu nodes of 20 bytes), lookup %.1f ns\n",
      build_index, static_cast<double>(index_bytes) / 1e6, index->node_count(), look_index);
  std::printf(
      "ratios: build %.2f (goal <= 1), memory %.2f (goal <= 0.5), lookup %.2f (goal <= 1.5)\n",
      build_index / build_set, static_cast<double>(index_bytes) / static_cast<double>(set_bytes),
      look_index / look_set);
  std::printf("  names present only: set %.1f ns, index %.1f ns (%.2f)\n", only_hits.set_ns,
              only_hits.index_ns, only_hits.index_ns / only_hits.set_ns);
  std::printf("  names absent only:  set %.1f ns, index %.1f ns (%.2f)\n", only_misses.set_ns,
              only_misses.index_ns, only_misses.index_ns / only_misses.set_ns);
  if (hits_index != hits_set || only_hits.hits_index != only_hits.hits_set ||
      only_misses.hits_index != only_misses.hits_set) {
    std::printf("MISMATCH: index found %zu\n", hits_index);
    hits_index = ~size_t{0};
  }

  // Names the service learns while it runs are added one at a time to the
  // loaded index: their cost, and the lookups afterwards.
  std::vector<std::string> later = Names(kNames / 10, 4);
  auto t7 = Clock::now();
  for (const std::string& n : later) index->Add(n, 4);
  auto t8 = Clock::now();
  size_t hits_after = 0;
  for (const std::string& p : probes) hits_after += index->Contains(p, 3);
  auto t9 = Clock::now();
  std::printf("then %zu names added one by one: %.0f ns each; lookup afterwards %.1f ns\n",
              later.size(), Seconds(t7, t8) / static_cast<double>(later.size()) * 1e9,
              Seconds(t8, t9) / static_cast<double>(probes.size()) * 1e9);
  if (hits_after != hits_set) std::printf("MISMATCH after additions: %zu\n", hits_after);
  delete index;
  delete set;
  return hits_index == hits_set && hits_after == hits_set ? 0 : 1;
}
