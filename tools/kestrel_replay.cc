// kestrel-replay: replays captured traffic (pcap or pcapng files, read with
// libpcap) to the service as the traffic filter component reports it: one
// WebFilterData call per TCP or UDP payload over IPv4, in capture order.
//
// The client of a flow is the side that opened it: the sender of the SYN of
// a TCP connection (or, for a connection whose start was not captured, the
// first side that sent data), the first sender of a UDP flow. Its payloads go
// with Direction 1, the other side's with 2. The client text is the --client
// option, else the client address's line in the --map file, else the client
// address itself. TCP segments that only repeat data already replayed
// (retransmissions) are left out. At most 1000 payload bytes are sent; the
// size reported is the whole payload's.
//
// Prints the number of calls, the results by value and calls per second.
// --paced keeps the capture's timing; by default calls go as fast as the
// service answers. --print lists the calls instead of making them.
//
// `kestrel-replay --help` lists the options.
//
// Exit status: 0 every call made, 1 calls failed, 2 bad arguments or a file
// that cannot be read (unreadable, not a capture, truncated).
#include <arpa/inet.h>
#include <getopt.h>
#include <pcap/pcap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/com/client.h"
#include "platform/instance.h"
#include "service/com/identities.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::com::Args;
using kestrel::com::Value;

constexpr size_t kMaxReported = 1000;  // payload bytes a call carries
constexpr char kMac[] = "00-00-00-00-00-00";

// One TCP or UDP payload as captured.
struct Segment {
  double time = 0;  // seconds since the capture's first packet
  uint8_t protocol = 0;
  uint32_t src = 0, dst = 0;  // network order
  uint16_t sport = 0, dport = 0;
  bool syn = false, ack = false;
  uint32_t seq = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Strips the link layer; the IPv4 header's offset, or -1 for other traffic.
int NetworkOffset(int linktype, const uint8_t* p, size_t caplen) {
  auto type_at = [&](size_t off) -> int {
    return caplen >= off + 2 ? (p[off] << 8) | p[off + 1] : -1;
  };
  switch (linktype) {
    case DLT_EN10MB: {
      size_t off = 12;
      int type = type_at(off);
      while (type == 0x8100 || type == 0x88a8) {  // VLAN tags
        off += 4;
        type = type_at(off);
      }
      return type == 0x0800 ? static_cast<int>(off + 2) : -1;
    }
    case DLT_LINUX_SLL:
      return type_at(14) == 0x0800 ? 16 : -1;
    case DLT_LINUX_SLL2:
      return type_at(0) == 0x0800 ? 20 : -1;
    case DLT_RAW:
    case DLT_IPV4:
      return 0;
    case DLT_NULL:
    case DLT_LOOP: {
      if (caplen < 4) return -1;
      uint32_t family;
      std::memcpy(&family, p, 4);
      if (linktype == DLT_LOOP) family = ntohl(family);
      return family == 2 || ntohl(family) == 2 ? 4 : -1;
    }
    default:
      return -1;
  }
}

// The TCP or UDP payload of an IPv4 packet; false for anything else
// (fragments too).
bool ReadSegment(const uint8_t* ip, size_t len, Segment* s) {
  if (len < 20 || (ip[0] >> 4) != 4) return false;
  size_t ihl = (ip[0] & 0x0f) * 4u;
  size_t total = (ip[2] << 8) | ip[3];
  if (ihl < 20 || total < ihl) return false;
  if (total < len) len = total;  // link layer padding
  if (len < ihl) return false;
  uint16_t frag = static_cast<uint16_t>((ip[6] << 8) | ip[7]);
  if ((frag & 0x3fff) != 0) return false;
  s->protocol = ip[9];
  std::memcpy(&s->src, ip + 12, 4);
  std::memcpy(&s->dst, ip + 16, 4);
  const uint8_t* l4 = ip + ihl;
  size_t l4len = len - ihl;
  if (s->protocol == IPPROTO_TCP) {
    if (l4len < 20) return false;
    size_t doff = (l4[12] >> 4) * 4u;
    if (doff < 20 || doff > l4len) return false;
    s->sport = static_cast<uint16_t>((l4[0] << 8) | l4[1]);
    s->dport = static_cast<uint16_t>((l4[2] << 8) | l4[3]);
    s->seq = (uint32_t{l4[4]} << 24) | (uint32_t{l4[5]} << 16) | (uint32_t{l4[6]} << 8) | l4[7];
    s->syn = (l4[13] & 0x02) != 0;
    s->ack = (l4[13] & 0x10) != 0;
    s->data = l4 + doff;
    s->size = l4len - doff;
    return true;
  }
  if (s->protocol == IPPROTO_UDP) {
    if (l4len < 8) return false;
    s->sport = static_cast<uint16_t>((l4[0] << 8) | l4[1]);
    s->dport = static_cast<uint16_t>((l4[2] << 8) | l4[3]);
    s->data = l4 + 8;
    s->size = l4len - 8;
    return true;
  }
  return false;
}

// A flow by its two ends, the lower end first.
using FlowKey = std::tuple<uint8_t, uint32_t, uint16_t, uint32_t, uint16_t>;

struct Flow {
  bool client_known = false;
  uint32_t client = 0;
  uint16_t client_port = 0;
  // TCP: the end of the data replayed so far, each way (client's first).
  bool have_end[2] = {false, false};
  uint32_t end[2] = {0, 0};
};

FlowKey KeyOf(const Segment& s) {
  if (std::tie(s.src, s.sport) < std::tie(s.dst, s.dport)) {
    return {s.protocol, s.src, s.sport, s.dst, s.dport};
  }
  return {s.protocol, s.dst, s.dport, s.src, s.sport};
}

std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

struct Call {
  double time;
  int direction;
  std::string client;
  int client_port;
  std::string host;
  int host_port;
  std::string payload;  // at most kMaxReported bytes
  int32_t size;
};

struct Options {
  std::string server;
  std::string client;
  std::map<std::string, std::string> map;
  bool paced = false;
  bool print = false;
  std::vector<std::string> files;
};

// Reads one file's calls; false with *error when the file cannot be read
// whole.
bool ReadCapture(const std::string& file, const Options& o, std::vector<Call>* calls, long* skipped,
                 std::string* error) {
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(file.c_str(), errbuf);
  if (pcap == nullptr) {
    *error = file + ": " + errbuf;
    return false;
  }
  std::unique_ptr<pcap_t, void (*)(pcap_t*)> closer(pcap, pcap_close);
  int linktype = pcap_datalink(pcap);
  std::map<FlowKey, Flow> flows;
  double first = -1;
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* packet = nullptr;
    int rc = pcap_next_ex(pcap, &header, &packet);
    if (rc == PCAP_ERROR_BREAK) break;  // end of file
    if (rc != 1) {
      *error = file + ": " + (rc == PCAP_ERROR ? pcap_geterr(pcap) : "cannot be read");
      return false;
    }
    double t = static_cast<double>(header->ts.tv_sec) + header->ts.tv_usec / 1e6;
    if (first < 0) first = t;
    int off = NetworkOffset(linktype, packet, header->caplen);
    Segment s;
    if (off < 0 || static_cast<size_t>(off) > header->caplen ||
        !ReadSegment(packet + off, header->caplen - static_cast<size_t>(off), &s)) {
      ++*skipped;
      continue;
    }
    s.time = t - first;
    Flow& f = flows[KeyOf(s)];
    if (s.protocol == IPPROTO_TCP && s.syn) {
      // A new connection on these ends starts afresh.
      f = Flow{};
      f.client_known = true;
      f.client = s.ack ? s.dst : s.src;
      f.client_port = s.ack ? s.dport : s.sport;
    }
    if (s.size == 0) continue;
    if (!f.client_known) {
      f.client_known = true;
      f.client = s.src;
      f.client_port = s.sport;
    }
    bool outgoing = s.src == f.client && s.sport == f.client_port;
    if (s.protocol == IPPROTO_TCP) {
      int way = outgoing ? 0 : 1;
      uint32_t seg_end = s.seq + static_cast<uint32_t>(s.size);
      if (f.have_end[way] && static_cast<int32_t>(seg_end - f.end[way]) <= 0) {
        ++*skipped;  // nothing new: a retransmission
        continue;
      }
      f.have_end[way] = true;
      f.end[way] = seg_end;
    }
    uint32_t client = outgoing ? s.src : s.dst;
    Call c;
    c.time = s.time;
    c.direction = outgoing ? 1 : 2;
    std::string address = Dotted(client);
    auto m = o.map.find(address);
    c.client = !o.client.empty() ? o.client : m != o.map.end() ? m->second : address;
    c.client_port = outgoing ? s.sport : s.dport;
    c.host = Dotted(outgoing ? s.dst : s.src);
    c.host_port = outgoing ? s.dport : s.sport;
    // The captured part of the payload; the size is the segment's own.
    c.payload.assign(reinterpret_cast<const char*>(s.data), std::min(s.size, kMaxReported));
    c.size = static_cast<int32_t>(s.size);
    calls->push_back(std::move(c));
  }
  return true;
}

bool ReadMap(const std::string& file, std::map<std::string, std::string>* map, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t gap = line.find_first_of(" \t", start);
    size_t text = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    if (text == std::string::npos) {
      *error = file + ":" + std::to_string(n) + ": expected an address and a client text";
      return false;
    }
    (*map)[line.substr(start, gap - start)] = line.substr(text);
  }
  return true;
}

constexpr char kHelp[] =
    "Usage: kestrel-replay [OPTION]... FILE...\n"
    "Replays captured traffic (pcap or pcapng FILEs) to the service as the traffic\n"
    "filter reports it: one WebFilterData call per TCP or UDP payload over IPv4,\n"
    "in capture order; prints the calls, the results by value and calls per second.\n"
    "\n"
    "Options:\n"
    "  -s, --server=NAME  call the service on computer NAME (TCP)\n"
    "  -c, --client=TEXT  the client text of every flow (the program's name)\n"
    "  -m, --map=FILE     client texts by client address, one \"ADDRESS TEXT\" a line\n"
    "                     (not with --client; default: the address itself)\n"
    "      --paced        keep the capture's timing (default: as fast as answered)\n"
    "      --print        list the calls instead of making them\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Results: 0 allowed, 666 the program is blocked, 668 an access rule denies,\n"
    "669 the category service is unreachable and the settings say to refuse.\n"
    "\n"
    "Exit status: 0 when every call was answered, 1 when one failed or the service\n"
    "cannot be reached, 2 on a usage error or a capture or map that cannot be read.\n";

int Usage(const std::string& what = "") {
  if (!what.empty()) std::fprintf(stderr, "kestrel-replay: %s\n", what.c_str());
  std::fputs("Try 'kestrel-replay --help' for more information.\n", stderr);
  return 2;
}

enum LongOnly { kPaced = 256, kPrint };

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"server", required_argument, nullptr, 's'}, {"client", required_argument, nullptr, 'c'},
      {"map", required_argument, nullptr, 'm'},    {"paced", no_argument, nullptr, kPaced},
      {"print", no_argument, nullptr, kPrint},     {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0}};
  Options o;
  std::string map_file;
  for (int c; (c = getopt_long(argc, argv, "s:c:m:hV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 's':
        o.server = optarg;
        break;
      case 'c':
        o.client = optarg;
        break;
      case 'm':
        map_file = optarg;
        break;
      case kPaced:
        o.paced = true;
        break;
      case kPrint:
        o.print = true;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-replay (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  for (int i = optind; i < argc; ++i) o.files.push_back(argv[i]);
  if (o.files.empty()) return Usage("no capture FILE given");
  if (!o.client.empty() && !map_file.empty()) return Usage("--client and --map exclude each other");
  std::string error;
  if (!map_file.empty() && !ReadMap(map_file, &o.map, &error)) {
    std::fprintf(stderr, "kestrel-replay: %s\n", error.c_str());
    return 2;
  }
  std::vector<Call> calls;
  long skipped = 0;
  for (const std::string& file : o.files) {
    std::vector<Call> one;
    if (!ReadCapture(file, o, &one, &skipped, &error)) {
      std::fprintf(stderr, "kestrel-replay: %s\n", error.c_str());
      return 2;
    }
    calls.insert(calls.end(), one.begin(), one.end());
  }
  if (o.print) {
    for (const Call& c : calls) {
      std::printf("%d %s %d %s %d %d\n", c.direction, c.client.c_str(), c.client_port,
                  c.host.c_str(), c.host_port, c.size);
    }
    std::printf("calls: %zu\n", calls.size());
    return 0;
  }

  const auto& desc = kestrel::service::IDoubleDesc();
  const auto* method = desc.ByName("WebFilterData");
  std::unique_ptr<kestrel::com::RemoteObject> object;
  kestrel::com::HRESULT hr =
      kestrel::com::CreateRemoteInstance(o.server, kestrel::service::kClsidMiniDcom, desc,
                                         kestrel::platform::InstanceRoot(), &object, &error);
  if (kestrel::com::Failed(hr)) {
    std::fprintf(stderr, "kestrel-replay: cannot reach the service: %s\n", error.c_str());
    return 1;
  }
  // The calls are encoded up front, so the loop measures the calls alone.
  std::vector<Args> args;
  args.reserve(calls.size());
  for (const Call& c : calls) {
    args.push_back({Value::Int(c.direction), Value::Str(c.client), Value::Int(c.client_port),
                    Value::Str(kMac), Value::Str(c.host), Value::Int(c.host_port),
                    Value::Int(kestrel::service::kWebFilterCheck), Value::Str(c.payload),
                    Value::Int(c.size)});
  }
  std::map<long, long> results;
  long failed = 0;
  auto start = Clock::now();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (o.paced)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(calls[i].time));
    hr = object->Call(*method, args[i]);
    if (kestrel::com::Failed(hr)) {
      ++failed;
      if (hr == kestrel::com::RPC_E_DISCONNECTED) {
        std::fprintf(stderr, "kestrel-replay: the service closed the connection after %zu calls\n",
                     i);
        break;
      }
      continue;
    }
    results[hr]++;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long made = 0;
  for (auto& [value, count] : results) made += count;
  std::printf("calls: %zu (%ld answered, %ld failed, %ld packets without a payload to report)\n",
              calls.size(), made, failed, skipped);
  for (long value : {0L, 666L, 668L, 669L}) {
    std::printf("result %ld: %ld\n", value, results.count(value) ? results[value] : 0);
  }
  for (auto& [value, count] : results) {
    if (value != 0 && value != 666 && value != 668 && value != 669) {
      std::printf("result %ld: %ld\n", value, count);
    }
  }
  std::printf("calls per second: %.0f (%.3f s)\n",
              seconds > 0 ? static_cast<double>(made) / seconds : 0.0, seconds);
  return failed == 0 ? 0 : 1;
}
