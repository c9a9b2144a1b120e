// The cost of finding a new flow's owner, by the path the search takes:
// the socket step alone (netlink), a socket of a process that owned the
// last socket found, a socket of the newest process (a client just
// started), and a socket of an older process that only the scan of every
// process finds. Also the scan of every process for a socket nobody holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "filter/socket_owner.h"

namespace kestrel::filter {
namespace {

// A TCP connection on loopback: the client end's key and both fds.
struct Connection {
  int listener = -1, client = -1, accepted = -1;
  FlowKey key;
  Connection() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    sockaddr_in c{};
    len = sizeof c;
    getsockname(client, reinterpret_cast<sockaddr*>(&c), &len);
    key.protocol = IPPROTO_TCP;
    key.local_addr = c.sin_addr.s_addr;
    key.local_port = ntohs(c.sin_port);
    key.remote_addr = a.sin_addr.s_addr;
    key.remote_port = ntohs(a.sin_port);
  }
  ~Connection() {
    for (int fd : {listener, client, accepted}) close(fd);
  }
};

// A child process that holds the client end (it sleeps; the parent closes
// its own copy of that end).
pid_t HoldInChild(Connection* c) {
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  close(c->client);
  c->client = -1;
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void BM_SocketStep(benchmark::State& state) {
  SocketOwner owner;
  std::string error;
  owner.Open(&error);
  Connection c;
  uint64_t inode = 0;
  uint32_t uid = 0;
  for (auto _ : state) benchmark::DoNotOptimize(owner.FindSocket(c.key, &inode, &uid));
}
BENCHMARK(BM_SocketStep);

// The owner owned the last socket found (a program with many connections).
void BM_RecentProcess(benchmark::State& state) {
  SocketOwner owner;
  std::string error;
  owner.Open(&error);
  Connection c;
  SocketOwnerInfo info;
  owner.Find(c.key, &info);
  for (auto _ : state) benchmark::DoNotOptimize(owner.Find(c.key, &info));
}
BENCHMARK(BM_RecentProcess);

// The owner is the newest process (a client just started): a new process
// and a new search object each time, so nothing is remembered.
void BM_NewestProcess(benchmark::State& state) {
  SocketOwnerInfo info;
  bool found = true;
  for (auto _ : state) {
    state.PauseTiming();
    Connection c;
    pid_t child = HoldInChild(&c);
    SocketOwner owner;
    std::string error;
    owner.Open(&error);
    state.ResumeTiming();
    found = found && owner.Find(c.key, &info) && info.pid == child;
    state.PauseTiming();
    Stop(child);
    state.ResumeTiming();
  }
  if (!found) state.SkipWithError("the child's socket was not found");
}
BENCHMARK(BM_NewestProcess)->Iterations(300);

// The owner is an older process: found by the scan of every process.
void BM_OlderProcess(benchmark::State& state) {
  Connection c;
  pid_t child = HoldInChild(&c);
  // Newer processes than the owner.
  pid_t newer[20];
  for (pid_t& p : newer) {
    p = fork();
    if (p == 0) {
      for (;;) pause();
    }
  }
  SocketOwnerInfo info;
  bool found = true;
  for (auto _ : state) {
    state.PauseTiming();
    SocketOwner owner;
    std::string error;
    owner.Open(&error);
    state.ResumeTiming();
    found = found && owner.Find(c.key, &info) && info.pid == child;
  }
  for (pid_t p : newer) Stop(p);
  Stop(child);
  if (!found) state.SkipWithError("the child's socket was not found");
}
BENCHMARK(BM_OlderProcess);

// Nobody holds the socket any more: every process is searched in vain.
void BM_NoOwner(benchmark::State& state) {
  SocketOwner owner;
  std::string error;
  owner.Open(&error);
  for (auto _ : state) benchmark::DoNotOptimize(owner.FindProcess(~uint64_t{0} >> 1));
}
BENCHMARK(BM_NoOwner);

}  // namespace
}  // namespace kestrel::filter

BENCHMARK_MAIN();
