// kestrelsvc: the filter service. It runs under the service control stand-in
// (kestrel-sc start kestrelsvc), or with --foreground in this process for
// debugging and for systemd: its events then also go to standard error, and
// when systemd started it, systemd learns when it is running and when it
// begins to stop. Started by hand without either, it says how to start it.
#include <getopt.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>

#include "platform/eventlog.h"
#include "platform/instance.h"
#include "service/service_main.h"

namespace {

constexpr char kUsage[] =
    "Usage: kestrelsvc [--foreground]\n"
    "The filter service of Kestrel: controls and accounts for the Internet use of\n"
    "the programs on this computer. Its instance root is KESTREL_HOME (default\n"
    "/var/lib/kestrel), made ready by kestrel-init.\n"
    "\n"
    "It is started by the service control stand-in (kestrel-sc start kestrelsvc),\n"
    "or by systemd (systemctl start kestrelsvc), which runs it in the foreground.\n"
    "\n"
    "Options:\n"
    "  -f, --foreground  run in this process without the stand-in, events also on\n"
    "                    standard error; SIGTERM or SIGINT stops it\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the service could not start (the\n"
    "event log says why), 2 on a usage error or when started neither way.\n";

// Tells systemd (when it started this process) of the states it waits for.
void NotifyServiceManager(const kestrel::platform::ServiceStatus& status) {
  if (status.current_state == kestrel::platform::kServiceRunning) {
    sd_notify(0, "READY=1\nSTATUS=running");
  } else if (status.current_state == kestrel::platform::kServiceStopPending) {
    sd_notify(0, "STOPPING=1\nSTATUS=stopping");
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"foreground", no_argument, nullptr, 'f'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  bool foreground = false;
  for (int c; (c = getopt_long(argc, argv, "fhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'f':
        foreground = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case 'V':
        std::printf("kestrelsvc (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        std::fputs("Try 'kestrelsvc --help' for more information.\n", stderr);
        return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr,
                 "kestrelsvc: unexpected argument '%s'\n"
                 "Try 'kestrelsvc --help' for more information.\n",
                 argv[optind]);
    return 2;
  }
  if (foreground) {
    // The instance's ODBC configuration, as the stand-in's client passes it.
    setenv("ODBCSYSINI", kestrel::platform::OdbcDir(kestrel::platform::InstanceRoot()).c_str(), 0);
    kestrel::platform::EchoEventsToStderr(true);
    int result = kestrel::service::ServiceForegroundMain(NotifyServiceManager);
    if (result == 2) {
      std::fprintf(stderr,
                   "kestrelsvc: could not run: its control socket cannot be made under %s/run\n"
                   "(is another kestrelsvc running there, or is the folder not writable? "
                   "kestrel-init makes the instance root)\n",
                   kestrel::platform::InstanceRoot().c_str());
    }
    return result;
  }
  int result = kestrel::service::ServiceProcessMain();
  if (result == kestrel::service::kNotStartedAsService) {
    std::fputs(
        "kestrelsvc: not started as a service, so nothing was done.\n"
        "Start it with 'kestrel-sc start kestrelsvc' (after 'kestrel-sc create kestrelsvc PATH'),\n"
        "with 'systemctl start kestrelsvc', or run it here with 'kestrelsvc --foreground'.\n",
        stderr);
  }
  return result;
}
