// The demonstration (scripts/demo.sh, what ./run.sh demo runs) as the end to
// end test of the whole system: servers and real clients (curl, wget, dig,
// lftp) in network namespaces, the service with its rules and an allowance,
// the traffic filter (or, where it was not built or cannot run, the capture
// replayed). Its report must show every client as its own program, the
// refusals by the denied host and the denied category, and the allowance
// used up; kestrel-report must agree with the rows the run left; the
// namespaces must be gone afterwards. Needs root and network namespaces.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/tools/report_rows.h"
#include "tests/tools/tool_process.h"

namespace kestrel::testing {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The line of the demo's output that starts with (after spaces) text.
std::string LineOf(const std::string& out, const std::string& text) {
  size_t at = out.find("   " + text);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

TEST(DemoEndToEndTest, ProgramsVisitsRefusalsAndAnAllowanceUsedUp) {
  if (geteuid() != 0) GTEST_SKIP() << "the demonstration needs root (network namespaces)";
  std::string probe = "kdemo-probe-t" + std::to_string(getpid());
  if (std::system(("ip netns add " + probe + " 2>/dev/null && ip netns del " + probe).c_str()) !=
      0) {
    GTEST_SKIP() << "network namespaces cannot be made here";
  }
  TempDir dir;
  const std::string home = dir.path() + "/demo";
  setenv("KESTREL_DEMO_HOME", home.c_str(), 1);
  setenv("KESTREL_BIN", KESTREL_BIN_DIR, 1);
  setenv("KESTRELSVC", KESTRELSVC, 1);
  setenv("KESTREL_DEMO_CATD_PORT", std::to_string(44000 + getpid() % 1000).c_str(), 1);
  ToolRun run = RunTool({std::string(KESTREL_SOURCE_DIR) + "/scripts/demo.sh"},
                        {.home = home, .timeout_s = 600});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  SCOPED_TRACE(run.out);

  // The namespaces it made are gone.
  size_t at = run.out.find("namespaces kdemo-srv-");
  ASSERT_NE(at, std::string::npos);
  std::string pid = run.out.substr(at + 21, run.out.find(' ', at + 21) - at - 21);
  std::string left = Output("ip netns list");
  EXPECT_EQ(left.find("kdemo-srv-" + pid), std::string::npos) << left;
  EXPECT_EQ(left.find("kdemo-cli-" + pid), std::string::npos) << left;

  // The report: the clients, the refusals by rule, the used-up allowance.
  for (const char* text :
       {"Kestrel report for", "rule 1: host ads.demo.test", "rule 2: category games (101)",
        "blocked: allowance used up", "program blocked: allowance used up", "news (12)"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  EXPECT_NE(LineOf(run.out, "/usr/bin/wget: allowance used up, blocked"), "");
  // With the filter, the refusals are enforced: the denied host and
  // category fail at once, and so does the blocked wget.
  if (run.out.find("feeding the service: kestrel-nfq") != std::string::npos) {
    EXPECT_NE(LineOf(run.out, "curl http://www.demo.test/").find(" ok"), std::string::npos);
    for (const char* refused : {"curl http://ads.demo.test/banner.gif",
                                "curl http://games.demo.test/play", "wget http://www.demo.test/"}) {
      EXPECT_NE(LineOf(run.out, refused).find("refused"), std::string::npos) << refused;
    }
  }

  // kestrel-report against the rows of the run's database.
  setenv("ODBCSYSINI", (home + "/odbc").c_str(), 1);
  QuietLeakSuppressions();
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &t);
  ToolRun report = RunTool({KESTREL_REPORT, "--csv", "--top", "0", "--day", today}, {.home = home});
  ASSERT_EQ(report.exit_code, 0) << report.out;
  CheckReportAgainstRows("kestrel", db::DbLogin::BuiltIn(), report.out, today, today);
  std::vector<CsvSection> sections = ParseCsv(report.out);
  ASSERT_EQ(sections.size(), 3u);
  std::map<std::string, CsvRow> programs;
  for (const CsvRow& r : sections[0]) programs[r.at(0)] = r;
  for (const char* client : {"curl", "wget", "dig", "lftp"}) {
    std::string path = Output(std::string("readlink -f \"$(command -v ") + client + ")\"");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    ASSERT_EQ(programs.count(path), 1u) << client << " as its own program";
    EXPECT_GT(std::atoi(programs[path].at(5).c_str()), 0) << client << " has visits";
  }
  const CsvRow& wget = programs[Output("readlink -f \"$(command -v wget)\" | tr -d '\\n'")];
  EXPECT_EQ(wget.at(6), "1") << "1 MB a day";
  EXPECT_EQ(wget.at(8), "0.000000") << "nothing left";
  EXPECT_EQ(wget.at(12), "1");
  EXPECT_EQ(wget.at(13), "allowance used up");
}

}  // namespace
}  // namespace kestrel::testing
