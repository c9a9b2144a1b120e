// The site index against std::unordered_set<std::string> on 1,000,000
// generated site names, in one run: build time, memory, and lookup time
// (half hits, half misses). Prints its figures and the ratios.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "service/site_index.h"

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

  // Lookups in turns, the best of three passes of each: other work on this
  // machine slows single passes by up to half.
  size_t hits_set = 0, hits_index = 0;
  double look_set = 1e30, look_index = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    hits_set = hits_index = 0;
    auto t4 = Clock::now();
    for (const std::string& p : probes) hits_set += set->count(p);
    auto t5 = Clock::now();
    for (const std::string& p : probes) hits_index += index->Contains(p, 3);
    auto t6 = Clock::now();
    look_set = std::min(look_set, Seconds(t4, t5) / static_cast<double>(probes.size()) * 1e9);
    look_index = std::min(look_index, Seconds(t5, t6) / static_cast<double>(probes.size()) * 1e9);
  }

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
  if (hits_index != hits_set) std::printf("MISMATCH: index found %zu\n", hits_index);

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
