// Costs of the payload readers against a floor measured in the same binary:
// copying the same bytes into the call's buffer, lower-casing them, and one
// search for "host: ". And HostNameCache::get against one lookup in a
// std::unordered_map<uint32_t, std::string> of the same entries, and the
// cost of a put that changes an address's name.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "service/payload/dns_message.h"
#include "service/payload/host_name_cache.h"
#include "service/payload/http_request.h"

namespace {

using namespace kestrel::service;

std::string Fixture(const char* name) {
  std::ifstream in(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An HTTP GET of about 400 bytes, as a browser sends it.
const std::string kGet =
    "GET /news/2026/12/12/index.html?from=front&id=12345 HTTP/1.1\r\n"
    "Host: www.example.test\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Connection: keep-alive\r\n"
    "Upgrade-Insecure-Requests: 1\r\n\r\n";

const std::string& Payload(int which) {
  static const std::string tls = Fixture("tls-hello-curl.bin");
  static const std::string dns = Fixture("dns-query-dig.bin");
  static const std::string large = Fixture("tls-hello-openssl-large.bin");
  static const std::string split = Fixture("tls-hello-openssl-split.bin");
  switch (which) {
    case 0:
      return kGet;
    case 1:
      return tls;
    case 2:
      return dns;
    case 3:
      return large;
    default:
      return split;
  }
}

void BM_Floor(benchmark::State& state) {
  const std::string& p = Payload(static_cast<int>(state.range(0)));
  char buf[1500];
  for (auto _ : state) {
    size_t n = std::min(p.size(), kMaxPayloadCopy);
    std::memcpy(buf, p.data(), n);
    buf[n] = '\0';
    for (size_t i = 0; i < n && buf[i] != '\0'; ++i) {
      buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buf[i])));
    }
    const char* found = std::strstr(buf, "host: ");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}

void BM_ParseRequest(benchmark::State& state) {
  const std::string& p = Payload(static_cast<int>(state.range(0)));
  HostNameCache cache;
  char buf[1500];
  char host[kHostSize], path[kPathSize];
  for (auto _ : state) {
    size_t n = std::min(p.size(), kMaxPayloadCopy);
    std::memcpy(buf, p.data(), n);
    buf[n] = '\0';
    int32_t port = 0, tls = 0;
    int found = ParseRequest(buf, n, host, path, &port, &tls, 0x0a00000a, &cache);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}

void BM_DecodeDnsQuery(benchmark::State& state) {
  const std::string& p = Payload(2);
  uint8_t buf[1500];
  char name[kDnsQueryNameSize];
  for (auto _ : state) {
    std::memcpy(buf, p.data(), p.size());
    bool found = DecodeDnsQuery(buf, p.size(), name);
    benchmark::DoNotOptimize(found);
  }
}

constexpr int kEntries = 10000;

// Arg 0: addresses spread at random over the whole space (the tree's worst
// case: every level a fresh table). Arg 1: addresses in 40 /24 networks, as
// the hosts a computer visits cluster in their providers' networks.
std::vector<uint32_t> Addresses(int clustered) {
  std::vector<uint32_t> v;
  std::mt19937 rng(7);
  for (int i = 0; i < kEntries; ++i) {
    if (clustered == 0) {
      v.push_back(rng());
    } else {
      uint32_t net = 0x0a000000u + (static_cast<uint32_t>(i % 40) << 8) * 37;
      v.push_back(htonl(net + static_cast<uint32_t>(i / 40) % 256));
    }
  }
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

void BM_CacheGet(benchmark::State& state) {
  const std::vector<uint32_t> addrs = Addresses(static_cast<int>(state.range(0)));
  HostNameCache cache;
  for (uint32_t a : addrs) cache.put(a, "host" + std::to_string(a) + ".example.test");
  size_t i = 0;
  for (auto _ : state) {
    const char* n = cache.get(addrs[i++ % addrs.size()]);
    benchmark::DoNotOptimize(n);
  }
}

void BM_UnorderedMapGet(benchmark::State& state) {
  const std::vector<uint32_t> addrs = Addresses(static_cast<int>(state.range(0)));
  std::unordered_map<uint32_t, std::string> map;
  for (uint32_t a : addrs) map[a] = "host" + std::to_string(a) + ".example.test";
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(addrs[i++ % addrs.size()]);
    benchmark::DoNotOptimize(it);
  }
}

// An address of a shared host alternating between two names: each put
// replaces the name.
void BM_CachePutAlternating(benchmark::State& state) {
  HostNameCache cache;
  const std::string names[2] = {"one.shared.example.test", "two.shared.example.test"};
  size_t i = 0;
  for (auto _ : state) {
    cache.put(0x0500000a, names[i++ & 1]);
  }
}

// Arg: 0 = HTTP GET, 1 = TLS ClientHello, 2 = DNS query, 3 = the first 1000
// bytes of a 1298-byte ClientHello, 4 = a ClientHello in records of 512
// bytes (first 1000 bytes).
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ParseRequest)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_CachePutAlternating);
BENCHMARK(BM_DecodeDnsQuery);
BENCHMARK(BM_CacheGet)->Arg(0)->Arg(1)->ArgName("clustered");
BENCHMARK(BM_UnorderedMapGet)->Arg(0)->Arg(1)->ArgName("clustered");

}  // namespace

BENCHMARK_MAIN();
