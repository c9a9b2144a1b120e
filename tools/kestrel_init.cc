// kestrel-init: makes the instance root named by KESTREL_HOME ready to run:
// the registry file with the service's settings at defaults (values already
// set are kept), the ODBC configuration with the data source, and the
// database from the schema (an existing one is kept unless --force), for
// PostgreSQL with a role of the site's own whose random password is kept in
// the registry file. A damaged registry file is refused unless
// --force-registry (or --force).
//
// `kestrel-init --help` lists the options.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/instance.h"
#include "provision/provision.h"

namespace {

// Prints the usage text to stdout. Its one format argument is the platform's kDefaultInstanceRoot
// constant, so the default shown in the text cannot drift from that constant.
void Help() {
  std::printf(
      "Usage: kestrel-init [OPTION]...\n"
      "Makes the instance root of Kestrel ready to run: the registry file with the\n"
      "service's settings at their defaults (values already set are kept), the ODBC\n"
      "configuration with the data source, and the database from the schema (an\n"
      "existing one is kept unless --force). The instance root is KESTREL_HOME\n"
      "(default %s).\n"
      "\n"
      "Options:\n"
      "  -e, --engine=ENGINE       database engine: sqlite (default) or postgresql\n"
      "  -d, --dsn=NAME            ODBC data source name to write (default kestrel)\n"
      "  -f, --force               recreate the database, give the site's role a new\n"
      "                            password and replace a damaged registry file\n"
      "      --force-registry      only replace a damaged registry file (put aside as\n"
      "                            <file>.damaged)\n"
      "      --host=HOST           PostgreSQL server (default 127.0.0.1)\n"
      "      --port=PORT           PostgreSQL port (default 5432)\n"
      "      --database=NAME       PostgreSQL database (default kestrel)\n"
      "      --superuser=USER      PostgreSQL superuser that creates the site's role\n"
      "                            and the database (its password from PGPASSWORD)\n"
      "      --role=NAME           the site's PostgreSQL role (default: the one the\n"
      "                            registry names, or kestrel_DATABASE); it gets a\n"
      "                            random password, kept in the registry file for the\n"
      "                            service and the console (a later run keeps it,\n"
      "                            --force makes a new one)\n"
      "      --computer-name=NAME  the name this computer's service registers under in\n"
      "                            the database's list of servers, by which the other\n"
      "                            computers' consoles reach it (default: the host\n"
      "                            name)\n"
      "      --category-host=HOST  the category service's host\n"
      "      --category-port=PORT  the category service's port\n"
      "      --category-ca=FILE    the certificate (PEM) the category service is\n"
      "                            checked against\n"
      "  -g, --group=NAME          the site's administrators' group: it may call the\n"
      "                            service, send it controls, read the registry file\n"
      "                            and use the SQLite database; others get no access\n"
      "  -h, --help                show this help and exit\n"
      "  -V, --version             show the version and exit\n"
      "\n"
      "Exit status: 0 when the instance is ready, 1 when a step failed (the message\n"
      "says which), 2 on a usage error.\n",
      kestrel::platform::kDefaultInstanceRoot);
}

// Prints the optional message and then the hint line to stderr, and returns 2, the usage-error
// status the help text promises; main returns the value as it is. A nullptr message is passed for
// options getopt_long rejects, because getopt_long has already printed its own complaint about
// those.
int UsageError(const char* what) {
  if (what != nullptr) std::fprintf(stderr, "kestrel-init: %s\n", what);
  std::fputs("Try 'kestrel-init --help' for more information.\n", stderr);
  return 2;
}

// A port number 1..65535, or 0 when text is not one.
int ParsePort(const char* text) {
  // strtol with base 10, then three checks. end == text rejects empty or non-numeric text, and
  // *end != '\0' rejects trailing characters such as "80x". The range check turns "0", "-1" and
  // "70000" into 0, and callers treat 0 as the error marker. Out-of-range text such as
  // "99999999999" is clamped by strtol to LONG_MAX, which also fails the range check. Leading
  // blanks are accepted: " 5432" gives 5432.
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || port <= 0 || port > 65535) return 0;
  return static_cast<int>(port);
}

// Codes for the options that have no short letter. They start at 256 so that no code can equal the
// character getopt_long returns for a short option, and the switch in main can handle both kinds.
enum LongOnly {
  kForceRegistry = 256,
  kHost,
  kPort,
  kDatabase,
  kSuperuser,
  kCategoryHost,
  kCategoryPort,
  kCategoryCa,
  kRole,
  kComputerName,
};

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"engine", required_argument, nullptr, 'e'},
                                    {"dsn", required_argument, nullptr, 'd'},
                                    {"force", no_argument, nullptr, 'f'},
                                    {"force-registry", no_argument, nullptr, kForceRegistry},
                                    {"host", required_argument, nullptr, kHost},
                                    {"port", required_argument, nullptr, kPort},
                                    {"database", required_argument, nullptr, kDatabase},
                                    {"superuser", required_argument, nullptr, kSuperuser},
                                    {"role", required_argument, nullptr, kRole},
                                    {"computer-name", required_argument, nullptr, kComputerName},
                                    {"category-host", required_argument, nullptr, kCategoryHost},
                                    {"category-port", required_argument, nullptr, kCategoryPort},
                                    {"category-ca", required_argument, nullptr, kCategoryCa},
                                    {"group", required_argument, nullptr, 'g'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  // root is set before parsing, and no option changes it, so the instance root comes only from
  // InstanceRoot.
  kestrel::provision::Options o;
  o.root = kestrel::platform::InstanceRoot();
  // The short option string matches kOptions: "e:", "d:" and "g:" take an argument. For an unknown
  // option or a missing argument getopt_long returns '?', which reaches the default case.
  for (int c; (c = getopt_long(argc, argv, "e:d:fg:hV", kOptions, nullptr)) != -1;) {
    // Each case only sets bad; the single check after the switch turns it into a usage error. It
    // is declared inside the loop, so every option starts with an empty bad.
    std::string bad;
    switch (c) {
      case 'e':
        o.engine = optarg;
        // The comparison is exact and case-sensitive: "PostgreSQL" is refused. o.engine already
        // holds the rejected text, which the message quotes.
        if (o.engine != "sqlite" && o.engine != "postgresql") {
          bad = "unknown engine '" + o.engine + "': use sqlite or postgresql";
        }
        break;
      case 'd':
        o.dsn = optarg;
        break;
      case 'f':
        // --force sets both flags, so it also covers what --force-registry does. --force-registry
        // sets only force_registry.
        o.force = true;
        o.force_registry = true;
        break;
      case kForceRegistry:
        o.force_registry = true;
        break;
      case kHost:
        o.pg_host = optarg;
        break;
      case kPort:
        o.pg_port = ParsePort(optarg);
        // Because ParsePort returns 0 for bad text, "--port=0" is refused together with
        // non-numeric text.
        if (o.pg_port == 0) bad = std::string("bad port '") + optarg + "': give 1..65535";
        break;
      case kDatabase:
        o.pg_database = optarg;
        break;
      case kSuperuser:
        o.pg_superuser = optarg;
        break;
      case kRole:
        o.pg_role = optarg;
        break;
      case kComputerName:
        o.computer_name = optarg;
        // Only the computer name is checked for emptiness here. An empty --host=, --database= or
        // --role= is passed on to Provision as given.
        if (o.computer_name.empty()) bad = "the computer name must not be empty";
        break;
      case kCategoryHost:
        o.category_host = optarg;
        break;
      case kCategoryPort:
        o.category_port = ParsePort(optarg);
        if (o.category_port == 0) {
          bad = std::string("bad category port '") + optarg + "': give 1..65535";
        }
        break;
      case 'g':
        o.group = optarg;
        break;
      case kCategoryCa:
        o.category_ca_file = optarg;
        break;
      case 'h':
        Help();
        return 0;
      case 'V':
        std::printf("kestrel-init (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return UsageError(nullptr);
    }
    // Parsing stops at the first bad option, so later options are neither parsed nor checked.
    if (!bad.empty()) return UsageError(bad.c_str());
  }
  // GNU getopt_long moves non-option arguments to the end of argv, so optind points at the first
  // leftover argument wherever it stood on the command line.
  if (optind < argc) {
    std::string what = std::string("unexpected argument '") + argv[optind] + "'";
    return UsageError(what.c_str());
  }
  // This check comes after the loop because --engine may follow --role on the command line. --role
  // is accepted only when --engine=postgresql was given somewhere.
  if (!o.pg_role.empty() && o.engine != "postgresql") {
    return UsageError("--role applies to the postgresql engine only");
  }
  // The superuser password comes from the environment, not from an option, so it does not appear
  // on the command line. When PGPASSWORD is unset the field keeps its default.
  if (const char* pw = std::getenv("PGPASSWORD")) o.pg_superuser_password = pw;
  std::string report, error;
  // Whatever report holds is printed to stdout even when ok is false. Only the error text goes to
  // stderr, followed by exit status 1.
  bool ok = kestrel::provision::Provision(o, &report, &error);
  std::fputs(report.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kestrel-init: %s\n", error.c_str());
    return 1;
  }
  // The ready line is printed only after Provision succeeded and after its report.
  std::printf("instance ready: %s\n", o.root.c_str());
  return 0;
}
