// The request path end to end: kestrelsvc started through the service
// control stand-in, kestrel-catd answering categories over HTTPS, rules in
// the database, and kestrel-replay replaying captures of real clients (curl,
// wget, openssl, dig against dnsmasq, curl against vsftpd). The visits must
// reach HostAccess with their hosts, actions, ports, kilobytes, categories
// and blocked flags. Built twice: on SQLite, and on the PostgreSQL test
// server (KESTREL_TEST_POSTGRES).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/odbc_util.h"
#include "platform/com/client.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "service/config/settings.h"
#include "tests/db_fixture.h"
#include "tests/tools/report_rows.h"

namespace kestrel::service {
namespace {

using kestrel::testing::WriteFile;

constexpr char kName[] = "kestrelsvc";

std::string Capture(const char* name) {
  return std::string(KESTREL_SOURCE_DIR) + "/tests/data/captures/" + name;
}

// Runs a command; its output and exit status.
int RunCommand(const std::string& command, std::string* out) {
  // Stderr is merged into the output, so tool error messages reach the assertions.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int status = pclose(p);
  // Returns -1 if the command did not exit normally, as it does when popen fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "result N: count" lines of kestrel-replay's report.
std::map<int, int> Results(const std::string& report) {
  // Lines with a zero count are left out, so the maps compare only the results that occurred. A
  // repeated value keeps its last count.
  std::map<int, int> out;
  size_t pos = 0;
  while ((pos = report.find("result ", pos)) != std::string::npos) {
    int value = 0, count = 0;
    if (std::sscanf(report.c_str() + pos, "result %d: %d", &value, &count) == 2 && count > 0) {
      out[value] = count;
    }
    // Moves past "result " so the next search finds the following line.
    pos += 7;
  }
  return out;
}

class RequestPathEndToEndTest : public ::testing::Test {
 protected:
  // Order matters: the database, certificate and category server must exist, and the settings and
  // rows must be written, before the service starts and reads them.
  void SetUp() override {
    std::string error;
    bool no_server = false;
    bool added = instance_.AddSuiteDatabase("kestrel", "e2e", &error, &no_server);
    // The PostgreSQL build skips the test when no server is reachable instead of failing.
    if (no_server) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
    ASSERT_TRUE(added) << error;
    const std::string dir = instance_.root();
    std::string out;
    // A self-signed certificate valid for localhost and 127.0.0.1. kestrel-catd serves it, and
    // CategoryCAFile makes the service trust it.
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir +
                             "/key.pem -out " + dir +
                             "/cert.pem -days 2 -subj /CN=localhost -addext "
                             "subjectAltName=DNS:localhost,IP:127.0.0.1",
                         &out),
              0)
        << out;
    // The service asks for names without a leading "www.".
    WriteFile(dir + "/sites.txt", "example.test 12\n");
    // Derived from the pid so that test processes running at once usually differ, within 43000 to
    // 43999.
    catd_port_ = 43000 + getpid() % 1000;
    catd_ = fork();
    if (catd_ == 0) {
      std::string p = std::to_string(catd_port_);
      execl(KESTREL_CATD, KESTREL_CATD, "--port", p.c_str(), "--cert", (dir + "/cert.pem").c_str(),
            "--key", (dir + "/key.pem").c_str(), "--sites", (dir + "/sites.txt").c_str(),
            "--default", "100", nullptr);
      // Reached only if exec fails. _exit keeps the child from running the parent's test code and
      // exit handlers.
      _exit(127);
    }
    platform::RegKey key;
    ASSERT_TRUE(registry_.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    ASSERT_TRUE(key.SetString("CategoryHost", "127.0.0.1").ok());
    ASSERT_TRUE(key.SetDword("CategoryPort", static_cast<uint32_t>(catd_port_)).ok());
    ASSERT_TRUE(key.SetString("CategoryCAFile", dir + "/cert.pem").ok());
    ASSERT_TRUE(key.SetString("path", dir + "/log/").ok());
    ASSERT_TRUE(key.SetString("HttpData", "3").ok());  // every request is a page
    // Read from the member, so a subclass constructor can change the period before SetUp writes
    // it.
    ASSERT_TRUE(key.SetString("timer", timer_).ok());
    // In milliseconds: sessions end after one second without transfers.
    ASSERT_TRUE(key.SetDword("ActivityTimeOut", 1000).ok());
    // User 3 is blocked outright. Category 12 matches the sites.txt entry. Rule 1 denies
    // mail.example.test, the host the readiness loop probes.
    for (const char* sql : {
             "INSERT INTO users (user_id, group_id, username) VALUES (1, 80, 'browser')",
             "INSERT INTO users (user_id, group_id, username) VALUES (2, 80, 'ftpclient')",
             "INSERT INTO users (user_id, group_id, username, blocked, blockreason) VALUES "
             "(3, 80, 'blocked', 1, 3)",
             "INSERT INTO _Categories (cat_id, cat_name) VALUES (12, 'news')",
             "INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'mail.example.test')",
             "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'no mail')",
             "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)",
         }) {
      Sql(sql);
    }
    ASSERT_TRUE(scm_.Create(kName, KESTRELSVC).ok());
    platform::ServiceStatus s;
    ASSERT_TRUE(scm_.Start(kName).ok());
    ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
    ASSERT_EQ(s.current_state, platform::kServiceRunning);
    // RUNNING comes before the categories and the rules are loaded: wait
    // until the rule on the mail host answers (Block gives 666 for a denied
    // host), so the replays below meet the loaded rules.
    std::unique_ptr<com::RemoteObject> obj;
    ASSERT_EQ(com::CreateRemoteInstance("127.0.0.1", kClsidMiniDcom, IDoubleDesc(),
                                        instance_.root(), &obj, &error),
              com::S_OK)
        << error;
    com::HRESULT hr = com::S_OK;
    // Up to 300 tries, 50 ms apart, which is about 15 seconds.
    for (int i = 0; i < 300 && hr != 666; ++i) {
      com::Args block = {com::Value::Str("mail.example.test"), com::Value::Str("443"),
                         com::Value::Str(""), com::Value::Str("")};
      hr = obj->Call("Block", block);
      if (hr != 666) platform::SleepMs(50);
    }
    ASSERT_EQ(hr, 666) << "the rules were never loaded";
  }
  // Asks for a stop first, then kills any process the manager still reports. kestrel-catd is
  // terminated and reaped so no zombie remains.
  void TearDown() override {
    platform::ServiceStatus s;
    if (scm_.Query(kName, &s).ok() && s.current_state == platform::kServiceRunning) {
      scm_.Control(kName, platform::kControlStop, &s);
    }
    if (scm_.Query(kName, &s).ok() && s.process_id > 0) kill(s.process_id, SIGKILL);
    if (catd_ > 0) {
      kill(catd_, SIGTERM);
      waitpid(catd_, nullptr, 0);
    }
  }
  // Opens a fresh connection for each statement, so nothing is held open alongside the service.
  void Sql(const char* sql) {
    db::DbConnection db;
    ASSERT_EQ(db.Connect("kestrel", instance_.login()), 1);
    db.Main().Exec(sql, db::kFetchLast);
    db.Disconnect();
  }
  // Returns each row's first columns as strings. On a failed connection it returns no rows, which
  // the polling loop treats as not yet journaled.
  std::vector<std::vector<std::string>> Rows(const char* sql, int columns) {
    std::vector<std::vector<std::string>> rows;
    db::DbConnection db;
    if (db.Connect("kestrel", instance_.login()) != 1) return rows;
    {
      auto q = db.Main();
      q.Exec(sql, db::kFetchOpen);
      while (db::Succeeded(q.Fetch())) {
        std::vector<std::string> row;
        for (int c = 1; c <= columns; ++c) row.push_back(q.col(c));
        rows.push_back(row);
      }
      // The cursor is closed before the connection is.
      q.Close();
    }
    db.Disconnect();
    return rows;
  }
  std::string Replay(const std::string& options, int* status) {
    std::string out;
    *status = RunCommand(std::string(KESTREL_REPLAY) + " " + options, &out);
    return out;
  }

  // Each period is one second here. StopEndToEndTest raises it to an hour.
  const char* timer_ = "1";  // the accounting period, seconds
  kestrel::testing::DbInstance instance_;
  // Depends on instance_.root(), so this member must stay declared after instance_.
  platform::Registry registry_{platform::RegistryFilePath(instance_.root())};
  platform::ServiceControlManager scm_{instance_.root()};
  pid_t catd_ = -1;
  int catd_port_ = 0;
};

// One expected HostAccess row. Byte counts are plain bytes, and -1 means the count is not checked.
struct Visit {
  const char* user;
  const char* host;
  int port;
  const char* action;
  double recv_bytes, sent_bytes;
  int catid;
  int blocked;
};

TEST_F(RequestPathEndToEndTest, ReplayedVisitsReachTheJournal) {
  int status = 0;
  // The browser: pages, TLS connections (one to a host a rule denies) and
  // name queries.
  std::string report = Replay("--client browser " + Capture("http.pcap") + " " +
                                  Capture("tls.pcap") + " " + Capture("dns.pcap"),
                              &status);
  EXPECT_EQ(status, 0) << report;
  // The three captures together produce 30 calls.
  EXPECT_NE(report.find("calls: 30 "), std::string::npos) << report;
  // The denied host's four outgoing transfers, never its answers.
  EXPECT_EQ(Results(report), (std::map<int, int>{{0, 26}, {668, 4}})) << report;
  // The FTP client, named through a map file by its address.
  WriteFile(instance_.root() + "/clients.map", "# address client\n127.0.0.1 ftpclient\n");
  report = Replay("--map " + instance_.root() + "/clients.map " + Capture("ftp.pcap"), &status);
  EXPECT_EQ(status, 0) << report;
  // Every one of the FTP capture's 36 calls is allowed.
  EXPECT_EQ(Results(report), (std::map<int, int>{{0, 36}})) << report;
  // A blocked program: 666 for everything, its visits journaled as blocked.
  report = Replay("--client blocked " + Capture("http.pcap"), &status);
  EXPECT_EQ(status, 0) << report;
  // The nine calls of http.pcap, all refused.
  EXPECT_EQ(Results(report), (std::map<int, int>{{666, 9}})) << report;

  const Visit expected[] = {
      {"browser", "www.example.test", 80, "/", 190, 80, 12, 0},
      {"browser", "www.example.test", 80, "/a/b.html", 189, 88, 12, 0},
      {"browser", "news.example.test", 80, "/index.html", 190, 142, 0, 0},
      {"browser", "mail.example.test", 443, "/", 7091, 724, 0, 1},
      {"browser", "shop.example.test", 443, "/", 1887, 450, 0, 0},
      {"browser", "127.0.15.3", 53, "Query: www.example.test", 61, 57, 0, 0},
      {"browser", "127.0.15.3", 53, "Query: mail.example.test", 62, 58, 0, 0},
      {"ftpclient", "127.0.15.4", 21, "report.txt", -1, -1, 0, 0},
      {"ftpclient", "127.0.15.4", 21, "upload.txt", -1, -1, 0, 0},
      {"blocked", "www.example.test", 80, "/", 190, 80, 12, 1},
      {"blocked", "www.example.test", 80, "/a/b.html", 189, 88, 12, 1},
      {"blocked", "news.example.test", 80, "/index.html", 190, 142, 0, 1},
  };
  const char* query =
      "SELECT username, host_name, port, \"action\", mb_recv, mb_send, catid, HostAccess.blocked "
      "FROM HostAccess, _HostsMonitored, users WHERE accesshost_id = host_id AND "
      "HostAccess.user_id = users.user_id";
  // Sessions end after a second without transfers and are journaled by the
  // next accounting cycle (every second).
  std::vector<std::vector<std::string>> rows;
  // Counts matching rows. The kilobyte columns are multiplied back into bytes, so 0.185546875
  // becomes 190.
  auto found = [&](const Visit& v) {
    int n = 0;
    for (const auto& r : rows) {
      if (r[0] == v.user && r[1] == v.host && std::atoi(r[2].c_str()) == v.port &&
          r[3] == v.action && std::atoi(r[6].c_str()) == v.catid &&
          std::atoi(r[7].c_str()) == v.blocked &&
          (v.recv_bytes < 0 || std::fabs(std::atof(r[4].c_str()) * 1024 - v.recv_bytes) < 1e-6) &&
          (v.sent_bytes < 0 || std::fabs(std::atof(r[5].c_str()) * 1024 - v.sent_bytes) < 1e-6)) {
        ++n;
      }
    }
    return n;
  };
  // Polls for up to 60 s, every 250 ms. Unsigned subtraction keeps the elapsed time right across a
  // tick wrap.
  for (uint32_t start = platform::GetTickCount32(); platform::GetTickCount32() - start < 60000;) {
    rows = Rows(query, 8);
    bool all = true;
    for (const Visit& v : expected) all = all && found(v) > 0;
    if (all) break;
    platform::SleepMs(250);
  }
  std::string all_rows;
  for (const auto& r : rows) {
    for (const auto& c : r) all_rows += c + " | ";
    all_rows += "\n";
  }
  // On failure, shows the journal rows and the service log.
  SCOPED_TRACE(all_rows + "wininet.log:\n" +
               kestrel::testing::ReadFile(instance_.root() + "/log/wininet.log"));
  for (const Visit& v : expected) {
    // Exactly one match, so a visit journaled twice also fails.
    EXPECT_EQ(found(v), 1) << v.user << " " << v.host << " " << v.action;
  }
  // Every host and every address of a host once.
  EXPECT_TRUE(
      Rows("SELECT host_name FROM _HostsMonitored GROUP BY host_name HAVING COUNT(*) > 1", 1)
          .empty());
  EXPECT_TRUE(Rows("SELECT ip_addr FROM _HostAddresses GROUP BY ip_addr, hostid, host_type "
                   "HAVING COUNT(*) > 1",
                   1)
                  .empty());
  EXPECT_EQ(Rows("SELECT ip_addr FROM _HostAddresses, _HostsMonitored WHERE hostid = host_id "
                 "AND host_name = 'www.example.test' AND host_type = 0",
                 1),
            (std::vector<std::vector<std::string>>{{"127.0.15.1"}}));

  // kestrel-report on what the replays left, once the service has stopped
  // and written its last accounting: every figure against the rows, and the
  // reasons of the refusals.
  platform::ServiceStatus s;
  // Stopping writes the service's last accounting before kestrel-report reads the database.
  ASSERT_TRUE(scm_.Control(kName, platform::kControlStop, &s).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char today[16];
  // The local date is the day kestrel-report is asked about.
  std::strftime(today, sizeof today, "%Y-%m-%d", &t);
  std::string csv;
  kestrel::testing::QuietLeakSuppressions();
  ASSERT_EQ(RunCommand(std::string(KESTREL_REPORT) + " --csv --top 0 --day " + today, &csv), 0)
      << csv;
  kestrel::testing::CheckReportAgainstRows("kestrel", instance_.login(), csv, today, today);
  std::map<std::string, int> reasons;
  std::vector<kestrel::testing::CsvSection> sections = kestrel::testing::ParseCsv(csv);
  // The third section holds the refusals, with the reason in column 5. The header row counts once
  // as "why".
  ASSERT_EQ(sections.size(), 3u) << csv;
  for (const auto& row : sections[2]) ++reasons[row.at(5)];
  EXPECT_EQ(reasons, (std::map<std::string, int>{{"why", 1},
                                                 {"rule 1: host mail.example.test", 1},
                                                 {"program blocked: blocked manually", 3}}))
      << csv;
}

// With an accounting period of an hour no cycle runs before the stop: the
// stop's last accounting writes the day row and journals the sessions.
class StopEndToEndTest : public RequestPathEndToEndTest {
 protected:
  // The constructor runs before SetUp, so an hour-long period is written to the registry instead.
  StopEndToEndTest() { timer_ = "3600"; }
};

TEST_F(StopEndToEndTest, AStopBeforeTheFirstCycleLosesNothing) {
  int status = 0;
  std::string report = Replay("--client browser " + Capture("http.pcap"), &status);
  ASSERT_EQ(status, 0) << report;
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM HostAccess", 1)[0][0], "0") << "no cycle ran yet";
  platform::ServiceStatus s;
  ASSERT_TRUE(scm_.Control(kName, platform::kControlStop, &s).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  ASSERT_EQ(s.current_state, platform::kServiceStopped);
  // The three pages of the capture: 569 bytes received, 310 sent.
  auto day = Rows("SELECT data, senddata FROM traffic_use WHERE user_id = 1 AND period = 0", 2);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_NEAR(std::atof(day[0][0].c_str()) * 1048576, 569, 1e-6);
  EXPECT_NEAR(std::atof(day[0][1].c_str()) * 1048576, 310, 1e-6);
  // One journal row for each of the capture's three pages, written by the stop alone.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM HostAccess WHERE user_id = 1", 1)[0][0], "3");
}

// Runs kestrel-replay without the service or the database.
TEST(ReplayToolTest, UnreadableCapturesAreRefusedAndPcapngReadsAsPcap) {
  kestrel::testing::TempDir temp;
  const std::string dir = temp.path();
  std::string whole = kestrel::testing::ReadFile(Capture("http.pcap"));
  // Drops the last 30 bytes so the final record is incomplete.
  WriteFile(dir + "/cut.pcap", whole.substr(0, whole.size() - 30));
  WriteFile(dir + "/text.pcap", "not a capture\n");
  struct Case {
    std::string file;
    const char* says;
  };
  const Case cases[] = {
      {dir + "/cut.pcap", "truncated"},
      {dir + "/text.pcap", "format"},
      {dir + "/missing.pcap", "No such file"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::string out;
    status = RunCommand(std::string(KESTREL_REPLAY) + " --client x " + c.file, &out);
    // Each unreadable file gives exit status 2, a message naming the cause, and no calls report.
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("calls:"), std::string::npos) << "nothing was replayed: " << out;
  }
  // pcapng reads as pcap does: the same calls.
  std::string a, b;
  EXPECT_EQ(RunCommand(std::string(KESTREL_REPLAY) + " --print " + Capture("http.pcap") + " " +
                           Capture("dns.pcap"),
                       &a),
            0);
  EXPECT_EQ(RunCommand(std::string(KESTREL_REPLAY) + " --print " + Capture("mixed.pcapng"), &b), 0);
  // The pcapng file must produce the same printed calls as the two pcap files read in sequence.
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kestrel::service
