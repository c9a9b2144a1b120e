// kestrel-load: drives WebFilterData the way the traffic filter does, from
// N connections for S seconds, with a mix of recorded payloads (HTTP
// requests, TLS ClientHellos, DNS query and answer, FTP) and binary chunks;
// prints calls per second and p50 and p99 latency in microseconds. In the
// same run it measures a raw request and reply ping-pong of the same frame
// sizes over the same kind of transport (a local stream socket, or TCP with
// --server tcp:HOST), and prints the ratios of the two.
//
// --payload BYTES replaces the mix with one payload of that size (a request
// line, then filler), for the WebFilterData mode that compares one fixed
// payload size with the raw ping-pong of the same frame.
//
//   kestrel-load [--server NAME] [--connections N] [--seconds S] [--payload BYTES]
#include <getopt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/client.h"
#include "platform/com/socket_io.h"
#include "platform/com/wire.h"
#include "platform/instance.h"
#include "service/com/identities.h"

namespace kestrel::tools {
// The recorded payloads that make up the mix. Payloads() copies this vector and adds two random
// binary chunks to the copy.
const std::vector<std::string>& RecordedPayloads();
}  // namespace kestrel::tools

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::com::Args;
using kestrel::com::Value;

struct Result {
  double calls_per_second = 0;
  double p50_us = 0, p99_us = 0;
  long calls = 0;
  long failures = 0;
};

// Merges the per-thread latency vectors into one sorted vector. calls is the sample count.
// calls_per_second divides that count by the nominal run length, not by the measured elapsed time.
// p50 is the element at size/2, and p99 is the element at size*99/100, capped at the last index.
// With 1000 samples these are indexes 500 and 990; with 50 samples, 25 and 49; with 1 sample, both
// are index 0. With no samples only failures is set and the rates stay 0.
Result Summarise(std::vector<std::vector<double>>& per_thread, double seconds, long failures) {
  std::vector<double> all;
  for (auto& v : per_thread) all.insert(all.end(), v.begin(), v.end());
  Result r;
  r.calls = static_cast<long>(all.size());
  r.failures = failures;
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  // main refuses any seconds value that is not > 0, so this division is by a positive number.
  r.calls_per_second = static_cast<double>(all.size()) / seconds;
  r.p50_us = all[all.size() / 2];
  r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return r;
}

// 0: the recorded mix; otherwise one payload of this many bytes.
size_t g_payload_size = 0;

// With --payload, the mix is one request line and Host header of 52 bytes, resized to
// g_payload_size. A size of 100 appends 48 'x' bytes; a size of 5 cuts the text down to "GET /".
std::vector<std::string> Payloads() {
  if (g_payload_size > 0) {
    std::string p = "GET /index.html HTTP/1.1\r\nHost: www.example.test\r\n\r\n";
    p.resize(g_payload_size, 'x');
    return {p};
  }
  std::vector<std::string> v = kestrel::tools::RecordedPayloads();
  // The fixed seed 1 makes the two 1000-byte chunks the same in every run. It also keeps main's
  // frame-size average and RunService's calls on identical payloads. Each 32-bit rng() value is
  // narrowed to one char.
  std::mt19937 rng(1);
  for (int i = 0; i < 2; ++i) {
    std::string chunk(1000, '\0');
    for (char& c : chunk) c = static_cast<char>(rng());
    v.push_back(chunk);
  }
  return v;
}

// The nine WebFilterData arguments in their fixed order. Only the payload and its length, narrowed
// to int32_t, differ from call to call; the seventh argument is kWebFilterCheck.
Args CallArgs(const std::string& payload) {
  return {Value::Int(1),
          Value::Str("C:\\Program Files\\Browser\\browser.exe"),
          Value::Int(50123),
          Value::Str("00-15-5d-01-02-03"),
          Value::Str("192.0.2.10"),
          Value::Int(443),
          Value::Int(kestrel::service::kWebFilterCheck),
          Value::Str(payload),
          Value::Int(static_cast<int32_t>(payload.size()))};
}

// Opens one remote object per connection, all before any thread starts. If any creation fails, an
// empty Result is returned; main sees calls == 0 and prints error, which CreateRemoteInstance
// filled. Each thread then calls only its own object, cycling through its own copy of the
// arguments until the shared deadline.
Result RunService(const std::string& server, int connections, double seconds, std::string* error) {
  const auto& desc = kestrel::service::IDoubleDesc();
  const auto* method = desc.ByName("WebFilterData");
  std::vector<std::unique_ptr<kestrel::com::RemoteObject>> objects(
      static_cast<size_t>(connections));
  for (auto& o : objects) {
    kestrel::com::HRESULT hr =
        kestrel::com::CreateRemoteInstance(server, kestrel::service::kClsidMiniDcom, desc,
                                           kestrel::platform::InstanceRoot(), &o, error);
    if (kestrel::com::Failed(hr)) return Result{};
  }
  std::vector<std::string> payloads = Payloads();
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  // failures is atomic because every thread increments it. Each latency vector is written by one
  // thread only, so lat needs no lock.
  std::atomic<long> failures{0};
  // The calls are made up front, as the filter's own buffers exist before it
  // reports; the loop measures the call alone.
  std::vector<std::vector<Args>> calls(static_cast<size_t>(connections));
  // Each connection gets its own Args for every payload, so no two threads share an Args object,
  // and building them stays outside the timed loop.
  for (auto& c : calls) {
    for (const std::string& p : payloads) c.push_back(CallArgs(p));
  }
  // One deadline is shared by all threads and computed before they are created, so thread start-up
  // uses part of the run.
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      auto& out = lat[static_cast<size_t>(t)];
      // Reserving 1<<20 samples keeps push_back from reallocating during the run for up to that
      // many calls per thread.
      out.reserve(1 << 20);
      // Starting k at t spreads the threads over the mix. With 3 payloads, thread 0 starts on
      // payload 0, thread 1 on payload 1, and thread 4 on payload 1.
      size_t k = static_cast<size_t>(t);
      while (Clock::now() < end) {
        Args& args = calls[static_cast<size_t>(t)][k++ % payloads.size()];
        auto t0 = Clock::now();
        kestrel::com::HRESULT hr = objects[static_cast<size_t>(t)]->Call(*method, args);
        auto t1 = Clock::now();
        // A failed call is counted, and its latency is still recorded below. RPC_E_DISCONNECTED
        // instead ends this thread's loop at once, without recording that call.
        if (kestrel::com::Failed(hr)) {
          failures++;
          if (hr == kestrel::com::RPC_E_DISCONNECTED) return;
        }
        out.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  }
  for (auto& th : threads) th.join();
  // Threads that ended early on a disconnect contribute fewer samples, but the rate is still
  // divided by the full seconds.
  return Summarise(lat, seconds, failures.load());
}

// The raw ping-pong: an echo server answering each request frame with a
// reply frame of the service's reply size, on the same kind of transport.
Result RunRaw(bool tcp, int connections, double seconds, size_t request_size, size_t reply_size) {
  int listen_fd;
  sockaddr_storage addr{};
  socklen_t addr_len;
  std::string path;
  // The TCP port is left at 0 so that bind picks a free loopback port. getsockname then writes the
  // chosen port back into addr, which the client threads connect to.
  if (tcp) {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr_len = sizeof(sockaddr_in);
    bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), addr_len);
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &addr_len);
  } else {
    // The socket lives in a fresh mkdtemp directory. Cleanup at the end unlinks the socket and
    // removes that directory.
    char tmpl[] = "/tmp/kestrel-load-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/raw.sock";
    listen_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    auto* un = reinterpret_cast<sockaddr_un*>(&addr);
    un->sun_family = AF_UNIX;
    // The copy includes the terminating NUL. The path is 33 characters, because the template has a
    // fixed length.
    std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
    addr_len = sizeof(sockaddr_un);
    bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), addr_len);
  }
  // listen runs before fork so that the child inherits a socket that is already listening. Clients
  // connecting before the child calls accept wait in the queue.
  listen(listen_fd, 64);
  // The echo server runs in a process of its own, as the service does, so
  // both measurements cross the same process boundary.
  pid_t child = fork();
  // The child accepts exactly connections sockets, one per client thread, and serves each on its
  // own thread. Each thread answers every frame with the same reply until ReadFrame fails. The
  // child leaves through _exit, so it runs none of the parent's atexit handlers or stdio flushes
  // and does not return into main.
  if (child == 0) {
    std::string reply(reply_size, 'r');
    // The first four bytes hold the length of the rest in host byte order: with reply_size 9 that
    // is 5. The remaining bytes are 'r' filler.
    uint32_t rlen = static_cast<uint32_t>(reply_size - 4);
    std::memcpy(reply.data(), &rlen, 4);
    std::vector<std::thread> servers;
    for (int i = 0; i < connections; ++i) {
      int fd = accept(listen_fd, nullptr, nullptr);
      int one = 1;
      if (tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      servers.emplace_back([fd, &reply] {
        uint8_t type;
        std::string body;
        while (kestrel::com::ReadFrame(fd, &type, &body)) {
          if (!kestrel::com::WriteAll(fd, reply.data(), reply.size())) break;
        }
        close(fd);
      });
    }
    for (auto& s : servers) s.join();
    _exit(0);
  }
  uint32_t len;
  std::string request(request_size, 'q');
  // Built the same way as the reply: request_size - 4 in the first four bytes, then 'q' filler.
  len = static_cast<uint32_t>(request_size - 4);
  std::memcpy(request.data(), &len, 4);
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> clients;
  for (int t = 0; t < connections; ++t) {
    clients.emplace_back([&, t] {
      // Each client thread opens its own connection. There are connections clients, which matches
      // the child's count of accepts.
      int fd = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_len);
      int one = 1;
      if (tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto& out = lat[static_cast<size_t>(t)];
      out.reserve(1 << 20);
      uint8_t type;
      std::string body;
      // A sample is the full write-then-read round trip. A failed write or read ends this client
      // without a sample.
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        if (!kestrel::com::WriteAll(fd, request.data(), request.size()) ||
            !kestrel::com::ReadFrame(fd, &type, &body)) {
          break;
        }
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      close(fd);
    });
  }
  for (auto& c : clients) c.join();
  int status = 0;
  // Once all clients have closed their sockets, the child's ReadFrame calls fail, its threads
  // return and it exits. waitpid reaps it before the listening socket and path are removed.
  waitpid(child, &status, 0);
  close(listen_fd);
  if (!path.empty()) {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  // Failures are passed as 0 here: an I/O error only ends a client early and shows up as fewer
  // calls.
  return Summarise(lat, seconds, 0);
}

constexpr char kHelp[] =
    "Usage: kestrel-load [OPTION]...\n"
    "Measures the service's call interface: WebFilterData calls with recorded (or\n"
    "made-up) payloads over N connections for S seconds, against a raw ping-pong\n"
    "of the same frame sizes over the same transport, and prints calls per second\n"
    "and latencies of both.\n"
    "\n"
    "Options:\n"
    "  -s, --server=NAME      call the service on computer NAME (TCP)\n"
    "  -c, --connections=N    connections, 1..256 (default 2)\n"
    "  -t, --seconds=S        seconds of each run, > 0 (default 5)\n"
    "  -p, --payload=BYTES    payloads of BYTES bytes, 5..65536, instead of the\n"
    "                         recorded mix\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every call succeeded, 1 when one failed or the service\n"
    "cannot be reached, 2 on a usage error.\n";

// Exits with 2 through main's return. Called with no message, it prints only the hint line.
int Usage(const std::string& what = "") {
  if (!what.empty()) std::fprintf(stderr, "kestrel-load: %s\n", what.c_str());
  std::fputs("Try 'kestrel-load --help' for more information.\n", stderr);
  return 2;
}

// A whole decimal number in [low, high], or false.
bool ParseInt(const char* text, long low, long high, long* out) {
  // *out is written even when the check fails; callers use n only after a true result. "300"
  // against 1..256 gives false.
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *out >= low && *out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"server", required_argument, nullptr, 's'},
                                    {"connections", required_argument, nullptr, 'c'},
                                    {"seconds", required_argument, nullptr, 't'},
                                    {"payload", required_argument, nullptr, 'p'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  std::string server;
  int connections = 2;
  double seconds = 5;
  for (int c; (c = getopt_long(argc, argv, "s:c:t:p:hV", kOptions, nullptr)) != -1;) {
    long n = 0;
    switch (c) {
      case 's':
        server = optarg;
        break;
      case 'c':
        if (!ParseInt(optarg, 1, 256, &n)) {
          return Usage(std::string("bad connections '") + optarg + "': give 1..256");
        }
        connections = static_cast<int>(n);
        break;
      case 't': {
        char* end = nullptr;
        // Fractional values such as "0.5" are accepted. !(seconds > 0) also rejects "nan", because
        // every comparison with NaN is false.
        seconds = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(seconds > 0)) {
          return Usage(std::string("bad seconds '") + optarg + "': give a number > 0");
        }
        break;
      }
      case 'p':
        if (!ParseInt(optarg, 5, 65536, &n)) {
          return Usage(std::string("bad payload '") + optarg + "': give 5..65536 bytes");
        }
        // A global because both main's frame-size calculation and RunService call Payloads(), and
        // the two must see the same payload set.
        g_payload_size = static_cast<size_t>(n);
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-load (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  if (optind < argc) return Usage(std::string("unexpected argument '") + argv[optind] + "'");
  std::string error;
  if (!kestrel::platform::InstanceExists(kestrel::platform::InstanceRoot(), &error)) {
    std::fprintf(stderr, "kestrel-load: %s\n", error.c_str());
    return 1;
  }
  // The raw ping-pong uses TCP on loopback exactly when the named server is not this computer, so
  // both measurements use the same kind of transport.
  bool tcp = !kestrel::com::IsThisComputer(server);
  // The frame sizes of an average call of the mix, for the raw ping-pong.
  const auto* method = kestrel::service::IDoubleDesc().ByName("WebFilterData");
  size_t total = 0;
  std::vector<std::string> payloads = Payloads();
  for (const std::string& p : payloads) {
    kestrel::com::WireWriter w(kestrel::com::FrameType::kCall);
    w.U32(1);
    w.U16(method->slot);
    kestrel::com::EncodeArgs(*method, CallArgs(p), &w);
    total += w.Finish().size();
  }
  size_t request_size = total / payloads.size();
  // A fixed reply of 4 + 1 + 4 = 9 bytes, which RunRaw sends for every request.
  size_t reply_size = 4 + 1 + 4;

  // The service run comes first. If it produced no samples the tool exits with 1 and never runs
  // the raw ping-pong. When every thread ended on a disconnect, error may be empty.
  Result svc = RunService(server, connections, seconds, &error);
  if (svc.calls == 0) {
    std::fprintf(stderr, "kestrel-load: no call succeeded: %s\n", error.c_str());
    return 1;
  }
  Result raw = RunRaw(tcp, connections, seconds, request_size, reply_size);
  // The std::string built from to_string lives until the end of this full expression, so its
  // c_str() stays valid while printf reads it.
  std::printf("transport: %s, %d connections, %.1f s, request %zu bytes, reply %zu bytes, %s\n",
              tcp ? "TCP" : "local socket", connections, seconds, request_size, reply_size,
              g_payload_size > 0 ? ("payload " + std::to_string(g_payload_size) + " bytes").c_str()
                                 : "recorded payload mix");
  std::printf(
      "WebFilterData: %10.0f calls/s  p50 %7.1f us  p99 %7.1f us  (%ld calls, %ld failed)\n",
      svc.calls_per_second, svc.p50_us, svc.p99_us, svc.calls, svc.failures);
  std::printf("raw ping-pong: %10.0f calls/s  p50 %7.1f us  p99 %7.1f us\n", raw.calls_per_second,
              raw.p50_us, raw.p99_us);
  // The goals are printed for comparison only and do not affect the exit status.
  std::printf("ratio: calls/s %.2f (goal >= 0.80), p99 %.2f (goal <= 2.00)\n",
              svc.calls_per_second / raw.calls_per_second, svc.p99_us / raw.p99_us);
  // The exit status depends only on failed service calls; raw-run results never change it.
  return svc.failures == 0 ? 0 : 1;
}
