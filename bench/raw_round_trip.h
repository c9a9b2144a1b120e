// A raw round trip between two threads over a local socket pair, both on
// one CPU: the floor that the benchmarks hold the service's calls against.
#pragma once

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kestrel::bench {

// Nanoseconds for one 32-byte request and 8-byte answer.
inline double RawRoundTripNs() {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  const int kRounds = 200000;
  std::thread server([&] {
    sched_setaffinity(0, sizeof one, &one);
    char b[64];
    for (int i = 0; i < kRounds; ++i) {
      if (read(sv[1], b, 32) <= 0 || write(sv[1], b, 8) <= 0) break;
    }
  });
  cpu_set_t saved;
  sched_getaffinity(0, sizeof saved, &saved);
  sched_setaffinity(0, sizeof one, &one);
  char b[64] = {};
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (write(sv[0], b, 32) <= 0 || read(sv[0], b, 8) <= 0) break;
  }
  auto t1 = std::chrono::steady_clock::now();
  server.join();
  sched_setaffinity(0, sizeof saved, &saved);
  close(sv[0]);
  close(sv[1]);
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
}

}  // namespace kestrel::bench
