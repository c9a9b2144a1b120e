// kestrel-report as a real process on an instance whose database holds known
// rows: each period's figures against the rows, the text form's alignment,
// and what it says when the instance or its database cannot be read. Built
// twice: on SQLite, and on the PostgreSQL test server (KESTREL_TEST_POSTGRES).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "service/config/settings.h"
#include "tests/db_fixture.h"
#include "tests/tools/report_rows.h"
#include "tests/tools/tool_process.h"

namespace kestrel::testing {
namespace {

class KestrelReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any tool starts, so each child process inherits the quieter LSAN_OPTIONS.
    QuietLeakSuppressions();
    std::string error;
    bool no_server = false;
    // no_server tells a missing PostgreSQL server apart from other failures: the first skips the
    // test, the second fails it with the error text.
    bool added = instance_.AddSuiteDatabase("kestrel", "report", &error, &no_server);
    if (no_server) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
    ASSERT_TRUE(added) << error;
  }
  // Opens a fresh connection to the "kestrel" data source with the instance's login for each
  // statement; Connect must return 1, and a failed statement is reported with its SQL but does not
  // stop the test.
  void Sql(const std::string& sql) {
    db::DbConnection db;
    ASSERT_EQ(db.Connect("kestrel", instance_.login()), 1);
    auto q = db.Main();
    q.Exec(sql.c_str(), db::kFetchLast);
    EXPECT_FALSE(q.LastFailed()) << sql;
  }
  // The tool's path goes first as argv[0], and the instance root is its home.
  ToolRun Report(std::vector<std::string> args) {
    args.insert(args.begin(), KESTREL_REPORT);
    return RunTool(args, {.home = instance_.root()});
  }
  // The known rows: five programs over three days of two months.
  void FillKnownRows() {
    // Only period-0 rows are day rows; wget's period-1 traffic row and dig's period-2 time row are
    // ones the day figures leave out. For example, curl receives 1.5 + 0.5 = 2.0 MB over March.
    // HostAccess times use dots, and the checker turns them into dashes before comparing days.
    for (const char* sql : {
             "INSERT INTO users (user_id, group_id, username, fullname) VALUES "
             "(1, 80, '/usr/bin/curl', 'curl')",
             "INSERT INTO users (user_id, group_id, username, mode, traflim, trafperiod, blocked, "
             "blockreason) VALUES (2, 80, '/usr/bin/wget', 1, 2, 1, 1, 2)",
             "INSERT INTO users (user_id, group_id, username, mode, timelim, timeperiod) VALUES "
             "(3, 80, '/usr/bin/dig', 4, 1, 2)",
             "INSERT INTO users (user_id, group_id, username) VALUES (4, 80, '/opt/idle')",
             "INSERT INTO users (user_id, group_id, username, blocked, blockreason) VALUES "
             "(5, 80, '/usr/bin/lftp', 1, 3)",
             "INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES "
             "(1, 0, '2026-03-10', 1.5, 0.25)",
             "INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES "
             "(1, 0, '2026-03-11', 0.5, 0.25)",
             "INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES "
             "(2, 0, '2026-03-10', 3.0, 0.125)",
             "INSERT INTO traffic_use (user_id, period, \"current_time\", data, blocked) VALUES "
             "(2, 1, '2026-03-10', 2.5, 1)",
             "INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES "
             "(3, 0, '2026-04-01', 0.0625, 0.0625)",
             "INSERT INTO time_use (user_id, period, \"current_time\", data) VALUES "
             "(1, 0, '2026-03-10', 0.5)",
             "INSERT INTO time_use (user_id, period, \"current_time\", data) VALUES "
             "(3, 0, '2026-04-01', 0.25)",
             "INSERT INTO time_use (user_id, period, \"current_time\", data) VALUES "
             "(3, 2, '2026-04-01', 0.25)",
             "INSERT INTO _HostsMonitored (host_id, host_name) VALUES (1, 'www.demo.test')",
             "INSERT INTO _HostsMonitored (host_id, host_name) VALUES (2, 'games.demo.test')",
             "INSERT INTO _HostsMonitored (host_id, host_name) VALUES (3, 'files.demo.test')",
             "INSERT INTO _HostsMonitored (host_id, host_name) VALUES (4, '198.18.5.2')",
             "INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'games')",
             "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, '')",
             "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 101, 8)",
             "INSERT INTO _RuleObjects (rule_id, object_id, type) VALUES (1, 80, 2)",
             "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
             "mb_recv, mb_send, catid, blocked) VALUES (1, 1, 80, '2026.03.10 09:00:00', '/', 10, "
             "1, 0, 0)",
             "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
             "mb_recv, mb_send, catid, blocked) VALUES (1, 2, 80, '2026.03.10 09:01:00', "
             "'/play, \"now\"', 0.5, 0.25, 101, 1)",
             "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
             "mb_recv, mb_send, catid, blocked) VALUES (2, 3, 80, '2026.03.10 23:59:59', "
             "'/big.bin', 3072, 1, 0, 1)",
             "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
             "mb_recv, mb_send, catid, blocked) VALUES (1, 1, 80, '2026.03.11 00:00:00', '/a', 2, "
             "1, 0, 0)",
             "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
             "mb_recv, mb_send, catid, blocked) VALUES (3, 4, 53, '2026.04.01 12:00:00', "
             "'Query: www.demo.test', 0.0625, 0.0625, 0, 0)",
         }) {
      Sql(sql);
    }
  }

  DbInstance instance_;
};

// The CSV's row of a program, or an empty row.
CsvRow ProgramRow(const std::vector<CsvSection>& report, const std::string& name) {
  for (const CsvRow& r : report.at(0)) {
    if (r.at(0) == name) return r;
  }
  return {};
}

TEST_F(KestrelReportTest, EachPeriodAgreesWithTheRows) {
  FillKnownRows();
  struct Case {
    std::vector<std::string> period;
    std::string from, to;
    std::vector<std::string> programs;  // in the report's order
    // The number of refused visits in the period, which is the refused section's row count without
    // its header.
    int refused;
  };
  // On 2026-03-10 wget received 3.0 MB and curl 1.5, while dig and lftp had none, so the two of
  // them follow in name order. On 2026-05-01 nothing moved, yet dig, lftp and wget are still
  // listed, all at zero and hence by name, while /opt/idle is not. Both March periods hold the two
  // blocked HostAccess rows of 03-10, and the last two periods hold none.
  const Case cases[] = {
      {{"--day", "2026-03-10"},
       "2026-03-10",
       "2026-03-10",
       {"/usr/bin/wget", "/usr/bin/curl", "/usr/bin/dig", "/usr/bin/lftp"},
       2},
      {{"--month=2026-03"},
       "2026-03-01",
       "2026-03-31",
       {"/usr/bin/wget", "/usr/bin/curl", "/usr/bin/dig", "/usr/bin/lftp"},
       2},
      {{"--from", "2026-03-11", "--to", "2026-04-01"},
       "2026-03-11",
       "2026-04-01",
       {"/usr/bin/curl", "/usr/bin/dig", "/usr/bin/lftp", "/usr/bin/wget"},
       0},
      {{"--day=2026-05-01"},
       "2026-05-01",
       "2026-05-01",
       {"/usr/bin/dig", "/usr/bin/lftp", "/usr/bin/wget"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " to " + c.to);
    std::vector<std::string> args = c.period;
    // CheckReportAgainstRows needs the full report, which --top 0 gives.
    args.insert(args.end(), {"--csv", "--top", "0"});
    ToolRun run = Report(args);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // Recomputes every figure from the raw rows and compares it with this CSV.
    CheckReportAgainstRows("kestrel", instance_.login(), run.out, c.from, c.to);
    std::vector<CsvSection> report = ParseCsv(run.out);
    // Sections in order: programs, hosts, refused visits.
    ASSERT_EQ(report.size(), 3u);
    std::vector<std::string> order;
    // Starts at 1 to skip the header row; the first cell is the program's name.
    for (size_t i = 1; i < report[0].size(); ++i) order.push_back(report[0][i][0]);
    EXPECT_EQ(order, c.programs) << "the most traffic first, then by name";
    EXPECT_EQ(static_cast<int>(report[2].size()) - 1, c.refused);
  }

  // Allowances and what is left, reasons for blocks and refusals.
  ToolRun day = Report({"--day", "2026-03-10", "--csv"});
  std::vector<CsvSection> report = ParseCsv(day.out);
  // wget's user row has traflim 2, trafperiod 1 and blockreason 2, and the CSV shows them as "2",
  // "day" and "allowance used up".
  EXPECT_EQ(ProgramRow(report, "/usr/bin/wget"),
            (CsvRow{"/usr/bin/wget", "", "3.000000", "0.125000", "0.000000", "1", "2", "day",
                    "0.000000", "", "", "", "1", "allowance used up"}));
  // lftp's blockreason 3 reads as "blocked manually".
  EXPECT_EQ(ProgramRow(report, "/usr/bin/lftp").at(13), "blocked manually");
  // The first refusal is curl's 09:01 visit with catid 101: rule 1 names resource 101 of type 8
  // and object 80, which is the group of all five programs.
  EXPECT_EQ(report[2].at(1), (CsvRow{"2026.03.10 09:01:00", "/usr/bin/curl", "games.demo.test",
                                     "80", "/play, \"now\"", "rule 1: category games (101)"}));
  // The second refusal is wget's 23:59:59 visit, made while the program was blocked.
  EXPECT_EQ(report[2].at(2).at(5), "program blocked: allowance used up");
  // On 03-10 www, games and files each have one visit, so they sort by name and games comes
  // second; its 0.500 and 0.250 are that visit's mb_recv and mb_send.
  EXPECT_EQ(report[1].at(2),
            (CsvRow{"games.demo.test", "101", "games", "1", "1", "1", "0.500", "0.250"}))
      << "equal visits: by name";
  // With --only programs the CSV holds a single section.
  ToolRun april = Report({"--month", "2026-04", "--csv", "--only", "programs"});
  report = ParseCsv(april.out);
  ASSERT_EQ(report.size(), 1u) << april.out;
  // dig's hours are 0.25 from its period-0 time row alone; with timelim 1 and timeperiod 2 it
  // shows "month", and 0.750000 is 1 minus 0.25.
  EXPECT_EQ(ProgramRow(report, "/usr/bin/dig"),
            (CsvRow{"/usr/bin/dig", "", "0.062500", "0.062500", "0.250000", "1", "", "", "", "1",
                    "month", "0.750000", "0", ""}));
}

// The text form: a title per section, numbers right-aligned under their
// headers, no escape sequences when the output is not a terminal.
TEST_F(KestrelReportTest, TextColumnsAreAligned) {
  FillKnownRows();
  ToolRun run = Report({"--day=2026-03-10"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The output goes to a pipe, not a terminal, so not one ESC byte may appear.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // "5 known" counts /opt/idle, which the report leaves out; on 03-10 three visits were journaled
  // and two of them refused.
  for (const char* line :
       {"Kestrel report for 2026-03-10", "Programs: 4 in the report, 5 known",
        "Most visited hosts: 3 of 3 hosts, 3 visits journaled", "Refused visits: 2",
        "  1  rule 1: category games (101)", "  1  program blocked: allowance used up"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // Under "PROGRAM  RECV MB": each figure ends where its header ends.
  size_t header = run.out.find("PROGRAM ");
  ASSERT_NE(header, std::string::npos);
  std::vector<std::string> lines;
  // Collects lines from the "PROGRAM" header down to the first empty line, where the next newline
  // is found at the line's own start.
  for (size_t at = header; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    if (end == at) break;
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  // The header and the four programs of 03-10.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  // Adding 7, the length of "RECV MB", gives the column just past the header; a right-aligned
  // figure has its last character just before that column and a space in it.
  size_t recv_end = lines[0].find("RECV MB") + 7;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][recv_end], ' ') << lines[i];
    EXPECT_NE(lines[i][recv_end - 1], ' ') << lines[i];
  }
  EXPECT_NE(lines[1].find("/usr/bin/wget    3.000    0.125  0:00:00       1  2 MB/day   none    "
                          "blocked: allowance used up"),
            std::string::npos)
      << lines[1];
}

// The live display's few lines: programs seen, megabytes each way, visits,
// refusals by reason, the busiest programs.
TEST_F(KestrelReportTest, SummarySaysWhatTheServiceSaw) {
  FillKnownRows();
  ToolRun run = Report({"--summary", "--day", "2026-03-10"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // 2 programs seen are curl and wget; received is 1.5 + 3.0 = 4.500 MB and sent is 0.25 + 0.125 =
  // 0.375 MB.
  for (const char* line :
       {"  2026-03-10: 2 programs seen (5 known), received 4.500 MB, sent 0.375 MB\n",
        "  visits journaled 3, refused 2\n", "        1  rule 1: category games (101)\n",
        "        1  program blocked: allowance used up\n", "  blocked: allowance used up\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

#ifndef KESTREL_TEST_POSTGRES
// What cannot be read: exit 1, a message that says what and where, and
// nothing created in its place.
TEST_F(KestrelReportTest, UnreadableInstancesAreReported) {
  // Only on SQLite. All cases share one instance, and each prepare builds on what the one before
  // left, so their order matters: the later cases end with kestrel.db removed.
  const std::string root = instance_.root();
  const std::string file = root + "/kestrel.db";
  struct Case {
    const char* what;
    std::string home;
    void (*prepare)(const std::string& root, const std::string& file);
    const char* says;
  };
  const Case cases[] = {
      {"no instance", root + "/none", [](const std::string&, const std::string&) {},
       "no instance at"},
      {"no tables", root,
       [](const std::string&, const std::string& f) {
         // Removes the database, then makes a valid SQLite file in its place that holds only an
         // unrelated table.
         std::remove(f.c_str());
         std::string make = "python3 -c \"import sqlite3; sqlite3.connect('" + f +
                            "').execute('CREATE TABLE other (x INTEGER)')\"";
         ASSERT_EQ(std::system(make.c_str()), 0);
       },
       "cannot be read as Kestrel's"},
      {"not a database", root,
       [](const std::string&, const std::string& f) { WriteFile(f, "not a database at all\n"); },
       "is damaged"},
      {"no database file", root,
       [](const std::string&, const std::string& f) { std::remove(f.c_str()); },
       "cannot be opened"},
      {"no data source", root,
       [](const std::string& r, const std::string&) {
         // Deletes the "kestrel dsn" value from the settings key, so the instance names no data
         // source.
         platform::Registry registry(platform::RegistryFilePath(r));
         platform::RegKey key;
         ASSERT_TRUE(
             registry.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
         ASSERT_TRUE(key.DeleteValue("kestrel dsn").ok());
       },
       "names no data source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(root, file);
    // For "no instance" the home is a directory that does not exist.
    ToolRun run = RunTool({KESTREL_REPORT}, {.home = c.home});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // No programs section was printed, so the tool stopped before writing any report.
    EXPECT_EQ(run.out.find("Programs:"), std::string::npos) << run.out;
  }
  // The final cases run with the file removed, and the report must not have created an empty
  // database there.
  EXPECT_FALSE(FileExists(file)) << "the missing database was not created";
}
#endif

}  // namespace
}  // namespace kestrel::testing
