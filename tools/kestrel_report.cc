// kestrel-report: what the service booked and journaled for a day, a month or
// a range of days, read from the database of an instance: each program's
// traffic, online time, allowance and block; the most visited hosts with
// their categories; the refused visits and why. Aligned text for a terminal,
// CSV for spreadsheets, or a few summary lines for a live display.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "database/console_db.h"
#include "platform/instance.h"
#include "tools/report/csv.h"
#include "tools/report/period.h"
#include "tools/report/report_queries.h"
#include "tools/report/report_source.h"
#include "tools/report/report_tables.h"
#include "tools/report/text_table.h"

namespace {

using namespace kestrel::report;

// Printed whole to standard output by --help. The defaults it names are the ones main sets up: top
// starts at 10, and the period starts as Today() to Today().
constexpr char kHelp[] =
    "Usage: kestrel-report [OPTION]...\n"
    "Prints what the Kestrel service booked and journaled in the database of the\n"
    "instance (KESTREL_HOME, /var/lib/kestrel by default): each program with its\n"
    "received and sent megabytes, online time, visits, allowance and what is left\n"
    "of it, and whether it is blocked and why; the most visited hosts with their\n"
    "categories; the refused visits and why each was refused.\n"
    "\n"
    "Period (today when none is given; days are local):\n"
    "  -d, --day=YYYY-MM-DD   one day\n"
    "  -m, --month=YYYY-MM    one calendar month\n"
    "  -f, --from=YYYY-MM-DD  the first day of a range (to today unless --to)\n"
    "  -t, --to=YYYY-MM-DD    the last day of a range (needs --from)\n"
    "\n"
    "Output:\n"
    "  -c, --csv              comma-separated values: each section a header row\n"
    "                         and its rows, sections apart by an empty line\n"
    "  -o, --only=SECTION     print one section: programs, hosts or refused\n"
    "  -n, --top=N            the N most visited hosts (10; 0 = every host)\n"
    "  -s, --summary          a few lines: programs seen, bytes each way, visits,\n"
    "                         refusals by reason (for a live display)\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Allowances are the program's traffic (MB) and time (h) limits per day or\n"
    "month; what is left is read from the period row of the period's last day.\n"
    "A visit is refused when the journal marked it so (the program was blocked\n"
    "or an access rule denied it); the reason is named from the program's block\n"
    "and the deny rules as the database holds them now.\n"
    "\n"
    "Exit status: 0 when the report was printed, 1 when the instance or its\n"
    "database cannot be read, 2 on a usage error.\n";

// Returns 2 so main can return it as the exit status directly. An empty what prints only the hint
// line, which is what main passes after getopt_long has printed its own diagnostic.
int Usage(const std::string& what) {
  if (!what.empty()) std::fprintf(stderr, "kestrel-report: %s\n", what.c_str());
  std::fputs("Try 'kestrel-report --help' for more information.\n", stderr);
  return 2;
}

// Exit status 1 is for an instance or database that cannot be read, as opposed to 2 for usage
// errors.
int Fail(const std::string& what) {
  std::fprintf(stderr, "kestrel-report: %s\n", what.c_str());
  return 1;
}

// Bold table headings only when standard output is a terminal, NO_COLOR is unset and TERM is set
// to something other than "dumb". Piped or redirected output therefore always gets plain text.
bool Bold() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr && term != nullptr &&
         std::strcmp(term, "dumb") != 0;
}

// Three decimals and the unit, e.g. 1.5 gives "1.500 MB".
std::string Mb(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f MB", v);
  return buf;
}

// A program counts as seen when any of its traffic, hours or visits is positive. The received and
// sent totals still add up every program, because unseen ones contribute zero or less.
void PrintSummary(const ReportData& data) {
  int seen = 0;
  double recv = 0, sent = 0;
  for (const ProgramUsage& u : data.programs) {
    if (u.recv_mb > 0 || u.sent_mb > 0 || u.hours > 0 || u.visits > 0) ++seen;
    recv += u.recv_mb;
    sent += u.sent_mb;
  }
  // Each summary is stamped with the local time as HH:MM:SS.
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &t);
  // The plural "s" is dropped only for exactly one program: 0 gives "programs", 1 gives "program".
  std::printf("%s  %s: %d program%s seen (%d known), received %s, sent %s\n", clock,
              PeriodText(data.period).c_str(), seen, seen == 1 ? "" : "s", data.known_programs,
              Mb(recv).c_str(), Mb(sent).c_str());
  std::printf("  visits journaled %d, refused %zu\n", data.visits, data.refusals.size());
  for (const auto& [why, count] : RefusalsByReason(data)) {
    std::printf("    %5d  %s\n", count, why.c_str());
  }
  // At most five programs are listed, in the order of data.programs. A program with only hours or
  // visits and no traffic or block is skipped here even though it counted as seen.
  int shown = 0;
  for (const ProgramUsage& u : data.programs) {
    if (shown == 5) break;
    if (u.recv_mb <= 0 && u.sent_mb <= 0 && u.blocked == 0) continue;
    // The temporary string built for a blocked program lives until the end of the full printf
    // expression, so its c_str() stays valid while it prints.
    std::printf("  %-40s %12s in %12s out%s\n", u.name.c_str(), Mb(u.recv_mb).c_str(),
                Mb(u.sent_mb).c_str(),
                u.blocked != 0 ? ("  blocked: " + BlockReasonText(u.blockreason)).c_str() : "");
    ++shown;
  }
}

}  // namespace

// Validates the options and their combinations, turns them into a period, opens the instance
// database and reads all three sections, then prints a summary, CSV or aligned text.
int main(int argc, char** argv) {
  static const option kOptions[] = {{"day", required_argument, nullptr, 'd'},
                                    {"month", required_argument, nullptr, 'm'},
                                    {"from", required_argument, nullptr, 'f'},
                                    {"to", required_argument, nullptr, 't'},
                                    {"csv", no_argument, nullptr, 'c'},
                                    {"only", required_argument, nullptr, 'o'},
                                    {"top", required_argument, nullptr, 'n'},
                                    {"summary", no_argument, nullptr, 's'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  std::string day, month, from, to, only;
  bool csv = false, summary = false;
  int top = 10;
  for (int c; (c = getopt_long(argc, argv, "d:m:f:t:co:n:shV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'd':
        day = optarg;
        break;
      case 'm':
        month = optarg;
        break;
      case 'f':
        from = optarg;
        break;
      case 't':
        to = optarg;
        break;
      case 'c':
        csv = true;
        break;
      case 'o':
        only = optarg;
        // An unknown section is refused while parsing, before any database work.
        if (only != "programs" && only != "hosts" && only != "refused") {
          return Usage("unknown section '" + only + "' (programs, hosts or refused)");
        }
        break;
      case 'n': {
        char* end = nullptr;
        // Rejects an empty argument, trailing characters, negatives and values above 1000000.
        // "10x" fails because end points at 'x'; "0" is accepted and means every host.
        long v = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || v < 0 || v > 1000000) {
          return Usage(std::string("bad top '") + optarg + "'");
        }
        top = static_cast<int>(v);
        break;
      }
      case 's':
        summary = true;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-report (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage("");
    }
  }
  // No positional arguments are taken; the first one left over is named in the message.
  if (optind < argc) return Usage(std::string("unexpected argument '") + argv[optind] + "'");
  // --from and --to count as one kind of period. "--day with --to" therefore gives 2 and is
  // refused, while "--from with --to" gives 1.
  int periods = !day.empty() + !month.empty() + (!from.empty() || !to.empty());
  if (periods > 1) return Usage("--day, --month and --from/--to exclude each other");
  if (summary && (csv || !only.empty())) return Usage("--summary excludes --csv and --only");
  ReportData data;
  // Starting from today to today means --from without --to keeps Today() as the last day.
  data.period = {Today(), Today()};
  if (!day.empty()) {
    // A single day is a range whose two ends are equal.
    if (!ParseDate(day, &data.period.from)) return Usage("bad day '" + day + "' (YYYY-MM-DD)");
    data.period.to = data.period.from;
  } else if (!month.empty()) {
    if (!ParseMonth(month, &data.period)) return Usage("bad month '" + month + "' (YYYY-MM)");
  } else if (!from.empty() || !to.empty()) {
    if (from.empty()) return Usage("--to needs --from");
    if (!ParseDate(from, &data.period.from)) return Usage("bad day '" + from + "' (YYYY-MM-DD)");
    if (!to.empty() && !ParseDate(to, &data.period.to)) {
      return Usage("bad day '" + to + "' (YYYY-MM-DD)");
    }
    // The ends are compared as DateText strings. Equal ends pass, as a one-day range.
    if (DateText(data.period.to) < DateText(data.period.from)) {
      return Usage("the range ends (" + DateText(data.period.to) + ") before it begins (" +
                   DateText(data.period.from) + ")");
    }
  }

  std::string root = kestrel::platform::InstanceRoot();
  kestrel::db::ConsoleDb db;
  SourceInfo source;
  std::string error;
  if (!OpenInstanceDatabase(root, &db, &source, &error)) return Fail(error);
  // A note from opening the database goes to standard error as a warning; the report still runs.
  if (!source.note.empty()) std::fprintf(stderr, "kestrel-report: %s\n", source.note.c_str());
  bool all = only.empty();
  // All three readers run even when only one section or the summary will be printed.
  // Short-circuiting stops at the first failure, and its message is left in error.
  if (!ReadPrograms(&db, &data, &error) || !ReadHosts(&db, top, &data, &error) ||
      !ReadRefusals(&db, &data, &error)) {
    return Fail(error);
  }
  // The summary returns before any section output is built.
  if (summary) {
    PrintSummary(data);
    return 0;
  }
  std::string out;
  if (csv) {
    // A CRLF goes between sections and none before the first, so sections are separated only when
    // more than one is printed.
    auto section = [&](const Table& t) {
      if (!out.empty()) out += "\r\n";
      out += FormatCsv(t);
    };
    if (all || only == "programs") section(ProgramsTable(data, Form::kCsv));
    if (all || only == "hosts") section(HostsTable(data, Form::kCsv));
    if (all || only == "refused") section(RefusalsTable(data, Form::kCsv));
    // The whole output is built in one string and written with a single fwrite.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  bool bold = Bold();
  // Caps the text table of refusals; CSV output lists every refusal.
  constexpr size_t kRefusalsShown = 20;
  // The heading naming the period, data source and instance appears only when every section is
  // printed.
  if (all) {
    out += "Kestrel report for " + PeriodText(data.period) + " (data source '" + source.dsn +
           "', instance " + root + ")\n\n";
  }
  if (all || only == "programs") {
    out += "Programs: " + std::to_string(data.programs.size()) + " in the report, " +
           std::to_string(data.known_programs) + " known\n";
    out += FormatTextTable(ProgramsTable(data, Form::kText), bold);
  }
  if (all || only == "hosts") {
    // A blank line separates sections only when all are printed, so --only output starts with the
    // section's own heading.
    if (all) out += "\n";
    out += "Most visited hosts: " + std::to_string(data.hosts.size()) + " of " +
           std::to_string(data.host_count) + " hosts, " + std::to_string(data.visits) +
           " visits journaled\n";
    out += FormatTextTable(HostsTable(data, Form::kText), bold);
  }
  if (all || only == "refused") {
    if (all) out += "\n";
    out += "Refused visits: " + std::to_string(data.refusals.size()) + "\n";
    for (const auto& [why, count] : RefusalsByReason(data)) {
      out += "  " + std::to_string(count) + "  " + why + "\n";
    }
    if (!data.refusals.empty()) {
      // The note appears only above 20 refusals. With exactly 20, all are shown and no note is
      // printed.
      if (data.refusals.size() > kRefusalsShown) {
        out += "the last " + std::to_string(kRefusalsShown) + " (--csv lists every one):\n";
      }
      out += FormatTextTable(RefusalsTable(data, Form::kText, kRefusalsShown), bold);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
