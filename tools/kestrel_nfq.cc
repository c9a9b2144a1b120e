// kestrel-nfq: the traffic filter. Reads this computer's IPv4 TCP and UDP
// packets from a netfilter packet queue, names each flow by the program
// that owns its local socket, reports every payload to the service
// (WebFilterData) and applies its answer: a refused TCP connection is reset
// at once, a refused UDP datagram dropped.
//
// It runs under the service control stand-in (kestrel-sc start kestrel-nfq),
// or with --foreground for debugging and systemd. --install-rules and
// --remove-rules put the iptables rules that feed the queue in place, or
// take them away, and exit.
#include <getopt.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "filter/filter_rules.h"
#include "filter/packet_filter.h"
#include "platform/eventlog.h"
#include "platform/instance.h"
#include "platform/scm_service.h"

namespace {

using kestrel::filter::FilterOptions;
using kestrel::filter::PacketFilter;
namespace platform = kestrel::platform;

// One name for the control handler registration, every event report and the service table entry.
constexpr char kName[] = "kestrel-nfq";

constexpr char kHelp[] =
    "Usage: kestrel-nfq [OPTION]...\n"
    "The traffic filter of Kestrel: reads this computer's IPv4 TCP and UDP packets\n"
    "from a netfilter packet queue, names each flow by the program that owns its\n"
    "local socket, reports every payload to the service (kestrelsvc) and applies\n"
    "its answer: a refused TCP connection is reset at once, a refused UDP datagram\n"
    "dropped. Its instance root is KESTREL_HOME (default /var/lib/kestrel).\n"
    "\n"
    "It is started by the service control stand-in (kestrel-sc start kestrel-nfq),\n"
    "or by systemd (systemctl start kestrel-nfq), which runs it in the foreground.\n"
    "Needs the CAP_NET_ADMIN capability (root).\n"
    "\n"
    "Options:\n"
    "  -i, --install-rules     put the iptables rules that feed the queue in place\n"
    "                          (chain KESTREL_NFQ, jumps from OUTPUT and INPUT) and\n"
    "                          exit; a second install changes nothing\n"
    "  -r, --remove-rules      take the rules away and exit\n"
    "  -q, --queue-num=N       the queue's number, 0 to 65535 (default 0)\n"
    "      --fail-closed       drop traffic while the service cannot be reached (and\n"
    "                          rules without --queue-bypass: traffic stops while no\n"
    "                          filter runs); by default it passes\n"
    "      --include-loopback  rules for the loopback interface too\n"
    "  -s, --server=NAME       report to the service on computer NAME (TCP, with the\n"
    "                          shared key) instead of this computer's\n"
    "  -f, --foreground        run in this process without the stand-in, events also\n"
    "                          on standard error; SIGTERM or SIGINT stops it\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Flows whose owner cannot be found are reported as \"(unknown program)\".\n"
    "IPv6 traffic is not filtered: it gets no rules and passes.\n"
    "\n"
    "Exit status: 0 after a clean stop or a done rule change, 1 when it could not\n"
    "run (no privilege, no instance, the queue or iptables failed), 2 on a usage\n"
    "error or when started neither way.\n";

int Usage(const std::string& what = "") {
  if (!what.empty()) std::fprintf(stderr, "kestrel-nfq: %s\n", what.c_str());
  std::fputs("Try 'kestrel-nfq --help' for more information.\n", stderr);
  return 2;
}

// capget with a version-3 header fills two 32-bit words covering capabilities 0..63; pid 0 in the
// header means the calling thread. The word and bit come from CAP_NET_ADMIN / 32 and % 32. Only
// the effective set is tested. A failed syscall counts as not having the capability.
bool HasNetAdmin() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

// Filled by main before the service starts, then read by FilterMain when it builds the filter.
FilterOptions g_options;
// Created by FilterMain and stopped by ControlHandler, which touches it only while g_running is
// true.
std::unique_ptr<PacketFilter> g_filter;
std::mutex g_mu;  // held by the start, so a stop waits for it
// Set by FilterMain's registration; every later Report goes through this handle.
platform::ServiceStatusHandle g_handle = nullptr;
// True only between a successful Start and the first stop that is handled, and read and written
// only under g_mu.
bool g_running = false;

// controls_accepted drops to 0 once stopped, so no further stop or shutdown is offered; in every
// other state both are offered.
void Report(uint32_t state, uint32_t win32, uint32_t specific, uint32_t wait_hint) {
  platform::ServiceStatus s;
  s.current_state = state;
  s.controls_accepted =
      state == platform::kServiceStopped ? 0 : platform::kAcceptStop | platform::kAcceptShutdown;
  s.win32_exit_code = win32;
  s.service_specific_exit_code = specific;
  s.wait_hint = wait_hint;
  platform::ReportServiceStatus(g_handle, s);
}

// Other controls are ignored. Taking g_mu makes a stop that arrives during FilterMain wait until
// the start finishes. After a failed start, or a stop already handled, g_running is false and
// nothing happens. The stats line is taken after Stop, and the stopped state is reported last.
void ControlHandler(uint32_t control) {
  if (control != platform::kControlStop && control != platform::kControlShutdown) return;
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_running) return;
  g_running = false;
  Report(platform::kServiceStopPending, 0, 0, 10000);
  g_filter->Stop();
  platform::ReportEvent(kName, platform::EventType::kInformation, 0, 3,
                        "stopped: " + g_filter->StatsLine());
  Report(platform::kServiceStopped, 0, 0, 0);
}

// The handler is registered first, but g_mu is held for the whole start, so a stop that arrives
// meanwhile waits. A failed Start reports the stopped state with service-specific code 1 and
// leaves g_running false. After the running state is reported the function returns; stopping goes
// through ControlHandler.
void FilterMain(int, char**) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_handle = platform::RegisterControlHandler(kName, ControlHandler);
  Report(platform::kServiceStartPending, 0, 0, 10000);
  g_filter = std::make_unique<PacketFilter>(g_options);
  std::string error;
  if (!g_filter->Start(&error)) {
    platform::ReportEvent(kName, platform::EventType::kError, 0, 4, "cannot start: " + error);
    Report(platform::kServiceStopped, platform::kErrorServiceSpecificError, 1, 0);
    return;
  }
  g_running = true;
  platform::ReportEvent(kName, platform::EventType::kInformation, 0, 5,
                        "filtering queue " + std::to_string(g_options.queue_num) +
                            (g_options.fail_closed ? " (failing closed)" : ""));
  Report(platform::kServiceRunning, 0, 0, 0);
}

// Passed to the foreground runner: the running state becomes READY=1 and stop-pending becomes
// STOPPING=1; other states send nothing. Without a NOTIFY_SOCKET in the environment, sd_notify
// does nothing.
void NotifyServiceManager(const platform::ServiceStatus& status) {
  if (status.current_state == platform::kServiceRunning) {
    sd_notify(0, "READY=1\nSTATUS=filtering");
  } else if (status.current_state == platform::kServiceStopPending) {
    sd_notify(0, "STOPPING=1\nSTATUS=stopping");
  }
}

enum LongOnly { kFailClosed = 256, kIncludeLoopback };

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"install-rules", no_argument, nullptr, 'i'},
                                    {"remove-rules", no_argument, nullptr, 'r'},
                                    {"queue-num", required_argument, nullptr, 'q'},
                                    {"fail-closed", no_argument, nullptr, kFailClosed},
                                    {"include-loopback", no_argument, nullptr, kIncludeLoopback},
                                    {"server", required_argument, nullptr, 's'},
                                    {"foreground", no_argument, nullptr, 'f'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  bool install = false, remove = false, foreground = false;
  // The queue number and fail-closed flag serve both the iptables rules and, copied into
  // g_options, the running filter. include_loopback affects only the rules.
  kestrel::filter::RuleOptions rules;
  for (int c; (c = getopt_long(argc, argv, "irq:s:fhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'i':
        install = true;
        break;
      case 'r':
        remove = true;
        break;
      case 'q': {
        char* end = nullptr;
        long n = std::strtol(optarg, &end, 10);
        // The empty-text check is needed because strtol sets end == optarg for "", and "" would
        // otherwise pass as 0. Leading blanks and a '+' sign are accepted. The range 0..65535 fits
        // uint16_t.
        if (*optarg == '\0' || *end != '\0' || n < 0 || n > 65535) {
          return Usage(std::string("bad queue number '") + optarg + "'");
        }
        rules.queue_num = static_cast<uint16_t>(n);
        break;
      }
      case kFailClosed:
        rules.fail_closed = true;
        break;
      case kIncludeLoopback:
        rules.include_loopback = true;
        break;
      case 's':
        g_options.server = optarg;
        break;
      case 'f':
        foreground = true;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-nfq (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  if (optind < argc) return Usage(std::string("unexpected argument '") + argv[optind] + "'");
  // Only the two rule actions exclude each other. --foreground with either rule action is accepted
  // and ignored, because the rule branch exits first.
  if (install && remove) return Usage("--install-rules and --remove-rules exclude each other");
  // The capability is checked before any work, whether rules or the queue; the message names the
  // action that needs it.
  if (!HasNetAdmin()) {
    std::fprintf(stderr, "kestrel-nfq: needs the CAP_NET_ADMIN capability to %s: run it as root\n",
                 install || remove ? "change the iptables rules" : "read the packet queue");
    return 1;
  }
  if (install || remove) {
    std::string report, error;
    // An empty report means no rule was changed.
    bool ok = install ? kestrel::filter::InstallRules(rules, &report, &error)
                      : kestrel::filter::RemoveRules(rules, &report, &error);
    if (!ok) {
      std::fprintf(stderr, "kestrel-nfq: %s\n", error.c_str());
      return 1;
    }
    std::fputs(report.empty() ? "kestrel-nfq: the rules are in place already, nothing changed\n"
                              : report.c_str(),
               stdout);
    if (remove && report.empty()) std::fputs("kestrel-nfq: no rules were there\n", stdout);
    return 0;
  }
  // Only now are the rule options copied into the filter's options, so a rule-only run never
  // touches them.
  g_options.queue_num = rules.queue_num;
  g_options.fail_closed = rules.fail_closed;
  g_options.root = platform::InstanceRoot();
  std::string error;
  // The instance check is made only for a filter run, not for rule changes.
  if (!platform::InstanceExists(g_options.root, &error)) {
    std::fprintf(stderr, "kestrel-nfq: %s\n", error.c_str());
    return 1;
  }
  static const platform::ServiceTableEntry entry{kName, FilterMain};
  if (foreground) {
    platform::EchoEventsToStderr(true);
    // Events are also echoed to stderr, and systemd is told about readiness and stopping. A result
    // of 2 gets the explanation about the control socket under the instance root's run directory
    // and becomes the exit status.
    int result = platform::RunServiceInForeground(entry, NotifyServiceManager);
    if (result == 2) {
      std::fprintf(stderr,
                   "kestrel-nfq: could not run: its control socket cannot be made under %s/run\n"
                   "(is another kestrel-nfq running there?)\n",
                   g_options.root.c_str());
    }
    return result;
  }
  // A false return means no service control started this process, so the tool does nothing and
  // exits with 2 after printing how to start it.
  if (!platform::RunServiceDispatcher(entry)) {
    std::fputs(
        "kestrel-nfq: not started as a service, so nothing was done.\n"
        "Start it with 'kestrel-sc start kestrel-nfq' (after 'kestrel-sc create kestrel-nfq "
        "PATH'),\n"
        "with 'systemctl start kestrel-nfq', or run it here with 'kestrel-nfq --foreground'.\n",
        stderr);
    return 2;
  }
  return 0;
}
