// kestrel-sc: registers, queries, starts, stops and controls services of the
// instance root named by KESTREL_HOME.
//
//   kestrel-sc create NAME PATH    register PATH as service NAME
//   kestrel-sc delete NAME         remove the registration (refused while it runs)
//   kestrel-sc query NAME          print the state and exit codes
//   kestrel-sc start NAME          start, wait while START_PENDING
//   kestrel-sc stop NAME           send STOP, wait while STOP_PENDING
//   kestrel-sc control NAME CODE   send a control code (1..255)
//
// Exit status: 0 on success, 1 when the operation failed, 2 on bad usage.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/instance.h"
#include "platform/scm_client.h"

namespace {

using kestrel::platform::ScmResult;
using kestrel::platform::ServiceControlManager;
using kestrel::platform::ServiceStatus;

// The %s in the text is filled with kDefaultInstanceRoot, the root used when KESTREL_HOME is not
// set.
void Help() {
  std::printf(
      "Usage: kestrel-sc COMMAND NAME [ARG]\n"
      "Registers, queries, starts, stops and controls the services of the instance\n"
      "root KESTREL_HOME (default %s).\n"
      "\n"
      "Commands:\n"
      "  create NAME PATH    register the program PATH as service NAME\n"
      "  delete NAME         remove the registration (refused while it runs)\n"
      "  query NAME          print the state and exit codes\n"
      "  start NAME          start, and wait while it is START_PENDING\n"
      "  stop NAME           send STOP, and wait while it is STOP_PENDING\n"
      "  control NAME CODE   send a control code (1..255)\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 when the operation failed, 2 on a usage error.\n",
      kestrel::platform::kDefaultInstanceRoot);
}

// A null what prints only the hint line, e.g. after getopt_long has reported an unknown option
// itself. Returns 2 for main to return.
int Usage(const char* what = nullptr) {
  if (what != nullptr) std::fprintf(stderr, "kestrel-sc: %s\n", what);
  std::fputs("Try 'kestrel-sc --help' for more information.\n", stderr);
  return 2;
}

// Prints the state's name followed by its number, then the remaining status fields. process_id is
// cast to long to match %ld.
void Print(const std::string& name, const ServiceStatus& s) {
  std::printf("%s: %s (%u)\n", name.c_str(), kestrel::platform::ServiceStateName(s.current_state),
              s.current_state);
  std::printf("  win32 exit code:   %u\n", s.win32_exit_code);
  std::printf("  service exit code: %u\n", s.service_specific_exit_code);
  std::printf("  controls accepted: %u\n", s.controls_accepted);
  std::printf("  check point:       %u\n", s.check_point);
  std::printf("  wait hint:         %u ms\n", s.wait_hint);
  std::printf("  process id:        %ld\n", static_cast<long>(s.process_id));
}

// Prints the manager's message with its error number and returns exit status 1.
int Fail(const ScmResult& r) {
  std::fprintf(stderr, "kestrel-sc: %s (error %u)\n", r.message.c_str(), r.error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  // The leading '+' makes getopt_long stop at the first non-option. Anything after COMMAND, even
  // text starting with '-', stays an operand.
  for (int c; (c = getopt_long(argc, argv, "+hV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        Help();
        return 0;
      case 'V':
        std::printf("kestrel-sc (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  // The command and its operands, as if they were the whole command line.
  argc -= optind - 1;
  // With "kestrel-sc -- start svc", optind is 2, so argc drops by one and argv[1] becomes "start".
  argv += optind - 1;
  // Fewer than two arguments after the shift means no command; fewer than three means no service
  // name.
  if (argc < 3) return Usage(argc < 2 ? "no COMMAND given" : "no service NAME given");
  std::string cmd = argv[1];
  std::string name = argv[2];
  ServiceControlManager scm;
  ServiceStatus status;
  // Every command but create works on an existing instance.
  std::string error;
  if (cmd != "create" && !kestrel::platform::InstanceExists(scm.root(), &error)) {
    std::fprintf(stderr, "kestrel-sc: %s\n", error.c_str());
    // A missing instance is an operation failure, so the exit status is 1, not a usage error.
    return 1;
  }
  if (cmd == "create") {
    // create takes exactly NAME and PATH.
    if (argc != 4) return Usage();
    ScmResult r = scm.Create(name, argv[3]);
    if (!r.ok()) return Fail(r);
    std::printf("%s: created\n", name.c_str());
    return 0;
  }
  // Every command except control must have exactly NAME. control checks its own count further
  // down, and an unknown command with only NAME falls through to the final Usage.
  if (argc != 3 && cmd != "control") return Usage();
  if (cmd == "delete") {
    ScmResult r = scm.Delete(name);
    if (!r.ok()) return Fail(r);
    std::printf("%s: deleted\n", name.c_str());
    return 0;
  }
  if (cmd == "query") {
    ScmResult r = scm.Query(name, &status);
    if (!r.ok()) return Fail(r);
    Print(name, status);
    return 0;
  }
  if (cmd == "start") {
    ScmResult r = scm.Start(name);
    if (!r.ok()) return Fail(r);
    // Start is followed by a wait while the state is START_PENDING. The status it leaves decides
    // success: a service that ends in any state other than RUNNING exits with 1.
    r = scm.WaitWhilePending(name, kestrel::platform::kServiceStartPending, &status);
    if (!r.ok()) return Fail(r);
    Print(name, status);
    if (status.current_state != kestrel::platform::kServiceRunning) {
      std::fprintf(stderr, "kestrel-sc: %s did not reach RUNNING\n", name.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "stop") {
    // Stop is sent as a control code. The wait then replaces the status the control returned, and
    // only STOPPED counts as success.
    ScmResult r = scm.Control(name, kestrel::platform::kControlStop, &status);
    if (!r.ok()) return Fail(r);
    r = scm.WaitWhilePending(name, kestrel::platform::kServiceStopPending, &status);
    if (!r.ok()) return Fail(r);
    Print(name, status);
    if (status.current_state != kestrel::platform::kServiceStopped) {
      std::fprintf(stderr, "kestrel-sc: %s did not reach STOPPED\n", name.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "control") {
    if (argc != 4) return Usage();
    char* end = nullptr;
    // end equal to argv[3] catches empty or non-numeric text. "0" and "256" fall outside the
    // range, and "-1" wraps to the largest unsigned long under strtoul, so it is refused too. A
    // bad code exits with 2 as a usage error.
    unsigned long code = std::strtoul(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || code < 1 || code > 255) {
      std::fprintf(stderr, "kestrel-sc: control code must be a number from 1 to 255\n");
      return 2;
    }
    // Any other code is sent once and the returned status is printed, with no wait for a pending
    // state.
    ScmResult r = scm.Control(name, static_cast<uint32_t>(code), &status);
    if (!r.ok()) return Fail(r);
    Print(name, status);
    return 0;
  }
  // Reached only by an unknown command given with just NAME.
  return Usage();
}
