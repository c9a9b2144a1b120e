// The request path on an engine started from the real SQLite database:
// decisions and booking of HandleWebFilterData, the sessions it opens by
// payload and page filter mode, and the sweep into the host access journal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/odbc_util.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using kestrel::testing::ReadFile;

std::string Fixture(const char* name) {
  return ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/" + name);
}

std::string Get(const std::string& path, const std::string& host) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: t\r\n\r\n";
}

class RequestPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    bool no_server = false;
    bool added = instance_->AddSuiteDatabase("kestrel", "rp", &error, &no_server);
    if (no_server) {
      skip_ = true;
      return;
    }
    ASSERT_TRUE(added) << error;
    platform::Registry reg(platform::RegistryFilePath(instance_->root()));
    platform::RegKey key;
    ASSERT_TRUE(reg.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    // A category service that refuses at once: lookups stay suspended.
    ASSERT_TRUE(key.SetString("CategoryHost", "127.0.0.1").ok());
    ASSERT_TRUE(key.SetDword("CategoryPort", 1).ok());
    ASSERT_TRUE(key.SetString("path", instance_->root() + "/").ok());
  }
  static void TearDownTestSuite() { delete instance_; }

  void SetUp() override {
    if (skip_) GTEST_SKIP() << "no PostgreSQL test server (./test.sh starts one)";
    db::DbConnection db;
    // The test requires Connect to return 1; this connection is only for seeding and is closed
    // before the engine opens its own.
    ASSERT_EQ(db.Connect("kestrel", instance_->login()), 1);
    for (const char* t :
         {"users", "HostAccess", "_HostsMonitored", "_HostAddresses", "_Hosts", "_AccessRules",
          "_RuleResources", "_RuleObjects", "_Categories", "_CategorySites"}) {
      db.Main().Exec((std::string("DELETE FROM ") + t).c_str(), db::kFetchLast);
    }
    for (const char* sql : {
             "INSERT INTO users (user_id, group_id, username) VALUES (1, 80, 'C:\\a.exe')",
             "INSERT INTO users (user_id, group_id, username, blocked, blockreason) VALUES "
             "(2, 80, 'C:\\blocked.exe', 1, 3)",
             // A rule that denies www.example.test to everybody.
             "INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'www.example.test')",
             "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'deny')",
             "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)",
             "INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'games')",
             "INSERT INTO _CategorySites (site_name, cat_id) VALUES ('play.test', 101)",
         }) {
      db.Main().Exec(sql, db::kFetchLast);
    }
    db.Disconnect();
    engine_ = std::make_unique<CEngine>();
    platform::Registry reg(platform::RegistryFilePath(instance_->root()));
    // InitEngine reads the registry file written in SetUpTestSuite, so the refusing category host
    // and the path setting are in force; the test requires 1.
    ASSERT_EQ(engine_->InitEngine(reg), 1);
    engine_->StartFiltering();
  }
  void TearDown() override {
    // Only the engine's database connection is closed here; the engine object itself is destroyed
    // when the next SetUp assigns a new one to engine_, and the null check covers a SetUp that
    // stopped before creating it.
    if (engine_) engine_->db().Disconnect();
  }

  // WebFilterData as the call interface makes its copies.
  int32_t Call(int direction, const char* client, int client_port, const char* host_ip,
               int host_port, const std::string& data, int32_t size = -1) {
    // The payload is copied the way the call interface would: at most 1000 bytes are copied into a
    // 1500-byte buffer and the rest is zeroed, while size still reports the full length. For
    // example, 5000 'x' bytes give n = min(5000, 5000, 1000) = 1000, so the buffer holds 1000 'x'
    // and 500 zeros, and 5000 is passed as the size.
    char payload[1500];
    if (size < 0) size = static_cast<int32_t>(data.size());
    size_t n = std::min<size_t>({data.size(), static_cast<size_t>(size), 1000});
    std::memcpy(payload, data.data(), n);
    std::memset(payload + n, 0, sizeof payload - n);
    return engine_->HandleWebFilterData(direction, client, client_port, "00-11", host_ip, host_port,
                                        kWebFilterCheck, payload, size);
  }
  // Open is a copy of one session record's fields, taken so the tests can inspect it after the
  // engine lock is released.
  struct Open {
    std::string host, action;
    int port;
    double sent, recv;
    int client_port;
  };
  // The session table is read under engine_lock, because countLocked and atLocked are meant to be
  // called while that lock is held; the copies stay valid after the lock is released.
  std::vector<Open> Sessions() {
    std::vector<Open> out;
    std::lock_guard<std::mutex> hold(engine_->engine_lock());
    const SessionTable& t = engine_->sessions();
    for (int i = 0; i < t.countLocked(); ++i) {
      const SessionRecord& s = t.atLocked(i);
      out.push_back({s.host_name, s.action, s.port, s.sent_bytes, s.recv_bytes, s.client_port});
    }
    return out;
  }
  // Rows joins columns 1 to columns of each fetched row with '|', so one row of three columns
  // reads as "a|b|c"; fetching stops at the first result that is not Succeeded.
  std::vector<std::string> Rows(const char* sql, int columns) {
    std::vector<std::string> rows;
    auto q = engine_->db().Main();
    q.Exec(sql, db::kFetchOpen);
    while (db::Succeeded(q.Fetch())) {
      std::string row;
      for (int c = 1; c <= columns; ++c) row += std::string(c > 1 ? "|" : "") + q.col(c);
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }
  // Int returns column 1 of the first row, which suits COUNT(*) and single-value queries.
  int Int(const char* sql) {
    auto q = engine_->db().Main();
    q.Exec(sql, db::kFetchFirst);
    return q.Int(1);
  }
  void Sql(const char* sql) { engine_->db().Main().Exec(sql, db::kFetchLast); }
  // Ends every session, as the activity monitor does long after the last
  // transfer, and sweeps.
  int CloseAllAndSweep() {
    // The tick one hour past now makes every session look idle, so EndIdleActivity ends them all;
    // SweepSessions returns how many sessions it wrote to the journal.
    engine_->EndIdleActivity(platform::GetTickCount32() + 3600000);
    return engine_->SweepSessions();
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  static inline bool skip_ = false;
  std::unique_ptr<CEngine> engine_;
};

TEST_F(RequestPathTest, NewClientsAreAppendedOnTheirFirstOutgoingTransferOnly) {
  const std::string get = Get("/", "news.test");
  int before = engine_->users().count();
  // Direction 2 is an incoming transfer. Coming from a program that is not in the table, it adds
  // no record.
  EXPECT_EQ(Call(2, "C:\\new.exe", 1000, "192.0.2.1", 80, get), 0);
  EXPECT_EQ(engine_->users().count(), before) << "incoming from an unknown client";
  // The first outgoing transfer adds the program with user_id 0, but its bytes go nowhere: not to
  // the new record, and not to any session.
  EXPECT_EQ(Call(1, "C:\\new.exe", 1000, "192.0.2.1", 80, get), 0);
  ASSERT_EQ(engine_->users().count(), before + 1);
  _IPSTAT& u = engine_->users().at(before);
  EXPECT_EQ(u.user_id, 0);
  EXPECT_EQ(u.sent_bytes, 0) << "the first transfer is not booked";
  EXPECT_TRUE(Sessions().empty());
  // From the second outgoing transfer on, the record exists, so the request's whole size is added
  // to sent_bytes and the record is marked active.
  EXPECT_EQ(Call(1, "C:\\new.exe", 1000, "192.0.2.1", 80, get), 0);
  EXPECT_EQ(engine_->users().count(), before + 1);
  EXPECT_EQ(u.sent_bytes, static_cast<int64_t>(get.size()));
  EXPECT_EQ(u.active, 1);
}

TEST_F(RequestPathTest, DecisionsAndBooking) {
  const std::string denied = Fixture("http-get-curl.bin");  // Host www.example.test
  const std::string allowed = Get("/", "news.test");
  const std::string answer = Fixture("http-response.bin");
  const std::string big(5000, 'x');
  struct Case {
    const char* title;
    int block_no_connection;
    int direction;
    const char* client;
    const std::string& data;
    int32_t size;
    int32_t result;
  };
  // The cases run in order on one engine, and the booking checks use differences, so the order is
  // free. The cases show that the blocked program's result outranks the denied host's result, and
  // that the BlockNoConnection result outranks both while category lookups are suspended, in
  // either direction.
  const Case cases[] = {
      {"a denied host's request", 0, 1, "C:\\a.exe", denied, -1, 668},
      {"the answer from that host", 0, 2, "C:\\a.exe", answer, -1, 0},
      {"another host", 0, 1, "C:\\a.exe", allowed, -1, 0},
      {"5000 bytes reported, 1000 read", 0, 1, "C:\\a.exe", big, 5000, 0},
      {"a blocked program's answer", 0, 2, "C:\\blocked.exe", answer, -1, 666},
      {"a blocked program's denied request: 666 over 668", 0, 1, "C:\\blocked.exe", denied, -1,
       666},
      {"lookup suspended and BlockNoConnection: 669 over 666", 1, 1, "C:\\blocked.exe", denied, -1,
       669},
      {"lookup suspended and BlockNoConnection, incoming", 1, 2, "C:\\a.exe", answer, -1, 669},
  };
  // The category host set in SetUpTestSuite refuses connections, so lookups must already be
  // suspended; the last two cases depend on this.
  ASSERT_TRUE(engine_->categories().suspended());
  int port = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The setting is written again for every case, so the last two cases turn it on without the
    // earlier cases seeing it.
    engine_->settings_for_testing().block_no_connection = c.block_no_connection;
    _IPSTAT& u = engine_->users().at(engine_->users().FindUserByName(c.client));
    int64_t sent = u.sent_bytes, recv = u.recv_bytes;
    int32_t size = c.size < 0 ? static_cast<int32_t>(c.data.size()) : c.size;
    // Each case uses a new client port, starting at 3001, so each opens its own connection;
    // direction 1 adds size to sent_bytes and direction 2 adds it to recv_bytes.
    EXPECT_EQ(Call(c.direction, c.client, ++port, "192.0.2.10", 80, c.data, size), c.result);
    // Booked before the decision, whatever it is.
    EXPECT_EQ(u.sent_bytes - sent, c.direction == 1 ? size : 0);
    EXPECT_EQ(u.recv_bytes - recv, c.direction == 1 ? 0 : size);
  }
  // The 5000 bytes are on the session that the big transfer's port names
  // (a connection session: nothing readable in it).
  bool found = false;
  // The big transfer ran on client port 3004. Its session books the whole reported size of 5000,
  // even though only 1000 bytes were readable.
  for (const Open& s : Sessions()) found |= s.sent == 5000 && s.action == "/" && s.host == "none";
  EXPECT_TRUE(found);
}

TEST_F(RequestPathTest, PageFilterModes) {
  struct Request {
    int client_port;
    const char* path;
  };
  struct Case {
    int mode;
    std::vector<const char*> patterns;
    std::vector<Request> requests;
    std::vector<std::string> actions;  // sessions in table order
    std::vector<int> requests_on;      // how many requests' bytes each holds
  };
  // For each case, the expected sessions follow table order. Reading the first case: in mode 1
  // with .htm and .php, /index.php opens a session and /logo.gif joins it (2 requests), while
  // /dir/ and /page each open their own. In mode 0, /a.css opens a "/" session alone, then "/"
  // opens a second one that /b.css joins. In mode 3 and in mode 2 without patterns, every request
  // stands alone.
  const Case cases[] = {
      {1,
       {".htm", ".php"},
       {{1000, "/index.php"}, {1001, "/logo.gif"}, {1002, "/dir/"}, {1003, "/page"}},
       {"/index.php", "/dir/", "/page"},
       {2, 1, 1}},
      {2, {".gif", ".jpg"}, {{1000, "/news.html"}, {1001, "/logo.gif"}}, {"/news.html"}, {2}},
      {2, {}, {{1000, "/a.gif"}, {1001, "/b.css"}}, {"/a.gif", "/b.css"}, {1, 1}},
      {0, {}, {{1000, "/a.css"}, {1001, "/"}, {1002, "/b.css"}}, {"/", "/"}, {1, 2}},
      {3, {}, {{1000, "/a.css"}, {1001, "/b.css"}}, {"/a.css", "/b.css"}, {1, 1}},
      {7, {}, {{1000, "/"}, {1001, "/b.html"}}, {"/"}, {2}},
      // A new page on a port that a part of the last page used closes that
      // page.
      {1, {}, {{1000, "/"}, {1001, "/x.gif"}, {1001, "/next"}}, {"/", "/next"}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " first " + c.requests[0].path);
    // Each case needs a new engine with empty sessions, because the requests reuse client ports
    // 1000 and up.
    TearDown();
    SetUp();
    Settings& s = engine_->settings_for_testing();
    s.page_filter_mode = c.mode;
    s.page_pattern_count = static_cast<int>(c.patterns.size());
    // The patterns are copied into the fixed page_patterns buffers, and page_pattern_count tells
    // the engine how many of them to read.
    for (size_t i = 0; i < c.patterns.size(); ++i) std::strcpy(s.page_patterns[i], c.patterns[i]);
    size_t each = Get("/a.css", "news.test").size();
    for (const Request& r : c.requests) {
      std::string req = Get(r.path, "news.test");
      // After the resize, every request is exactly each bytes long, so a session's sent bytes
      // equal the number of requests it holds times each; a session holding 2 requests holds 2 *
      // each.
      req.resize(each, ' ');  // the same size for every request
      ASSERT_EQ(Call(1, "C:\\a.exe", r.client_port, "192.0.2.20", 80, req), 0);
    }
    std::vector<Open> open = Sessions();
    ASSERT_EQ(open.size(), c.actions.size());
    for (size_t i = 0; i < open.size(); ++i) {
      EXPECT_EQ(open[i].action, c.actions[i]) << i;
      EXPECT_EQ(open[i].host, "news.test");
      EXPECT_EQ(open[i].sent, static_cast<double>(c.requests_on[i] * each)) << i;
    }
  }
}

TEST_F(RequestPathTest, SessionsByPayload) {
  struct Step {
    int direction;
    int client_port;
    int host_port;
    std::string data;
  };
  struct Case {
    const char* title;
    std::vector<Step> steps;
    Open session;  // the one session expected (bytes: all steps' sizes)
  };
  // Opaque is 37 bytes in which the engine finds no host name, so it tests data that can only join
  // a session opened earlier on its connection, or open a nameless one.
  const std::string opaque = "\x17\x03\x03\x00\x20" + std::string(32, '\x5a');
  const Case cases[] = {
      {"a ClientHello names the page; the connection's later data counts for it",
       {{1, 2000, 443, Fixture("tls-hello-curl.bin")},
        {1, 2000, 443, opaque},
        {2, 2000, 443, opaque}},
       {"www.example.test", "/", 443, 0, 0, 2000}},
      {"a name query",
       {{1, 5000, 53, Fixture("dns-query-dig.bin")}},
       {"none", "Query: www.example.test", 53, 0, 0, 5000}},
      {"a request to a proxy with a port",
       {{1, 2001, 3128, Fixture("http-get-proxy-curl.bin")}},
       {"www.example.test", "/x?y=1", 8080, 0, 0, 2001}},
      {"data without a name",
       {{1, 2002, 7000, opaque}, {2, 2002, 7000, opaque}},
       {"none", "/", 7000, 0, 0, 2002}},
      {"an FTP download command from the client",
       {{1, 2003, 21, Fixture("ftp-retr-curl.bin")}},
       {"none", "report.txt", 21, 0, 0, 2003}},
      {"an FTP download command seen incoming",
       {{2, 2004, 21, "RETR Report.TXT\r\n"}},
       {"none", "Report.TXT", 21, 0, 0, 2004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TearDown();
    SetUp();
    // Mode 3 makes every request its own page, so each case expects exactly one session, built
    // from all of its steps.
    engine_->settings_for_testing().page_filter_mode = 3;  // every request a page
    double sent = 0, recv = 0;
    for (const Step& s : c.steps) {
      // The call's decision is ignored here; only the resulting session is checked. Its sent and
      // recv must equal the summed sizes of the outgoing and incoming steps.
      Call(s.direction, "C:\\a.exe", s.client_port, "127.0.0.1", s.host_port, s.data);
      (s.direction == 1 ? sent : recv) += static_cast<double>(s.data.size());
    }
    std::vector<Open> open = Sessions();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].host, c.session.host);
    EXPECT_EQ(open[0].action, c.session.action);
    EXPECT_EQ(open[0].port, c.session.port);
    // Client_port shows which connection the session belongs to. In the ClientHello case, the
    // later opaque data on client port 2000 must add to the same session rather than open another.
    EXPECT_EQ(open[0].client_port, c.session.client_port);
    EXPECT_EQ(open[0].sent, sent);
    EXPECT_EQ(open[0].recv, recv);
  }
}

TEST_F(RequestPathTest, SweptSessionsReachTheJournal) {
  engine_->settings_for_testing().page_filter_mode = 3;  // every request a page
  const std::string page = Get("/a/b.html", "play.test");
  Call(1, "C:\\a.exe", 1000, "192.0.2.30", 80, page);
  Call(2, "C:\\a.exe", 1000, "192.0.2.30", 80, std::string(2048, 'r'));
  Call(1, "C:\\a.exe", 1001, "192.0.2.10", 80, Fixture("http-get-curl.bin"));
  Call(1, "C:\\a.exe", 5000, "127.0.0.1", 53, Fixture("dns-query-dig.bin"));
  Call(1, "C:\\blocked.exe", 1000, "192.0.2.30", 80, page);
  // Open sessions are not journaled.
  EXPECT_EQ(engine_->SweepSessions(), 0);
  EXPECT_EQ(Sessions().size(), 4u);
  // Rows come back ordered by user_id, port and host_name. Byte columns are in units of 1024
  // bytes: 2048 received bytes read as 2, and a sent column is the request size divided by 1024.
  // The catid 101 comes from _CategorySites for play.test, and blocked is 1 both for the denied
  // host and for the blocked program.
  EXPECT_EQ(CloseAllAndSweep(), 4);
  EXPECT_TRUE(Sessions().empty());
  std::vector<std::string> rows = Rows(
      "SELECT user_id, host_name, port, \"action\", mb_recv, mb_send, catid, blocked, duration "
      "FROM HostAccess, _HostsMonitored WHERE accesshost_id = host_id ORDER BY user_id, port, "
      "host_name",
      9);
  const double one_req = static_cast<double>(page.size()) / 1024;
  // Durations are stored in hours, so 4 ms is 4 / 1000 / 3600, about 1.11e-6. The play.test row of
  // a.exe leaves this field empty because its duration spans two calls.
  const double four_ms = 4.0 / 1000 / 3600;
  char expected[4][200];
  // %.17g prints enough digits to read the same double back, so the expected text can be parsed
  // again without losing precision.
  std::snprintf(expected[0], 200, "1|localhost|53|Query: www.example.test|0|%.17g|0|0|%.17g",
                Fixture("dns-query-dig.bin").size() / 1024.0, four_ms);
  std::snprintf(expected[1], 200, "1|play.test|80|/a/b.html|2|%.17g|101|0|", one_req);
  std::snprintf(expected[2], 200, "1|www.example.test|80|/a/b.html|0|%.17g|0|1|%.17g",
                Fixture("http-get-curl.bin").size() / 1024.0, four_ms);
  std::snprintf(expected[3], 200, "2|play.test|80|/a/b.html|0|%.17g|101|1|%.17g", one_req, four_ms);
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    std::string row = rows[i];
    // Numbers as the database prints them; compare them as numbers.
    std::vector<std::string> got, want;
    // Both the fetched row and the expected text are split on '|' the same way, so the fields line
    // up by index.
    for (auto* v : {&got, &want}) {
      std::string text = v == &got ? row : expected[i];
      size_t p = 0;
      for (size_t q; (q = text.find('|', p)) != std::string::npos; p = q + 1) {
        v->push_back(text.substr(p, q - p));
      }
      v->push_back(text.substr(p));
    }
    ASSERT_EQ(got.size(), want.size()) << row;
    for (size_t k = 0; k < got.size(); ++k) {
      if (want[k].empty()) continue;  // not compared (a duration across two calls)
      char* end = nullptr;
      double w = std::strtod(want[k].c_str(), &end);
      // Only fields that parse completely as numbers are compared as numbers; host names and
      // actions fall through to an exact string match. For w = 2, the tolerance is 1e-13 + 2e-12.
      if (*end == '\0' && !want[k].empty()) {
        // The database prints 15 significant digits.
        EXPECT_NEAR(std::strtod(got[k].c_str(), nullptr), w, 1e-13 + std::abs(w) * 1e-12)
            << row << " column " << k;
      } else {
        EXPECT_EQ(got[k], want[k]) << row << " column " << k;
      }
    }
  }
  // Every host once, and each address once, however often it is journaled.
  Call(1, "C:\\a.exe", 1000, "192.0.2.30", 80, page);
  EXPECT_EQ(CloseAllAndSweep(), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM _HostsMonitored WHERE host_name = 'play.test'"), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM _HostAddresses WHERE ip_addr = '192.0.2.30'"), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM _HostsMonitored"), 3);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM HostAccess"), 5);
}

TEST_F(RequestPathTest, SessionsOfAProgramNotYetRegisteredWaitForItsId) {
  const std::string page = Get("/", "news.test");
  // The first call only adds C:\new.exe with user_id 0. The second opens the session that the
  // sweep must hold back while the user_id is still 0.
  Call(1, "C:\\new.exe", 1000, "192.0.2.1", 80, page);  // appended
  Call(1, "C:\\new.exe", 1000, "192.0.2.1", 80, page);  // a session
  EXPECT_EQ(CloseAllAndSweep(), 0);
  EXPECT_EQ(Sessions().size(), 1u);
  // Giving the record a user_id lets the same session through on the next sweep, and the journal
  // row carries that id.
  engine_->users().at(engine_->users().FindUserByName("C:\\new.exe")).user_id = 7;
  EXPECT_EQ(engine_->SweepSessions(), 1);
  EXPECT_EQ(Int("SELECT user_id FROM HostAccess"), 7);
  // But not at the price of a table more than half full.
  const std::string query = Fixture("dns-query-dig.bin");
  Call(1, "C:\\other.exe", 1000, "127.0.0.1", 53, query);  // appended
  // The first call adds C:\other.exe, and each of the 6000 calls uses a different client port, so
  // each opens one session. The test expects that many waiting sessions to fill more than half the
  // table, so the sweep writes them with user_id 0 instead of holding them.
  for (int i = 0; i < 6000; ++i) Call(1, "C:\\other.exe", 10000 + i, "127.0.0.1", 53, query);
  EXPECT_EQ(CloseAllAndSweep(), 6000);
  EXPECT_TRUE(Sessions().empty());
  EXPECT_EQ(Int("SELECT COUNT(*) FROM HostAccess WHERE user_id = 0"), 6000);
}

TEST_F(RequestPathTest, AFullTableOpensNoSessionUntilASweep) {
  const std::string query = Fixture("dns-query-dig.bin");
  // Every call uses a different client port, so each opens one session until the table holds
  // kMaxSessions.
  for (int i = 0; i < kMaxSessions; ++i) {
    Call(1, "C:\\a.exe", 10000 + i, "127.0.0.1", 53, query);
  }
  ASSERT_EQ(Sessions().size(), static_cast<size_t>(kMaxSessions));
  // The test relies on index 0 being C:\a.exe's record, since the calls above book their bytes
  // there.
  _IPSTAT& u = engine_->users().at(0);
  int64_t sent = u.sent_bytes;
  // With the table full, the extra transfer opens no session, but its bytes are still added to the
  // user record.
  Call(1, "C:\\a.exe", 30000, "127.0.0.1", 53, query);
  EXPECT_EQ(Sessions().size(), static_cast<size_t>(kMaxSessions));
  EXPECT_EQ(u.sent_bytes - sent, static_cast<int64_t>(query.size())) << "booked on the user only";
  EXPECT_EQ(CloseAllAndSweep(), kMaxSessions);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM HostAccess"), kMaxSessions);
  // After the sweep has emptied the table, the same port opens a session again.
  Call(1, "C:\\a.exe", 30000, "127.0.0.1", 53, query);
  EXPECT_EQ(Sessions().size(), 1u);
}

TEST_F(RequestPathTest, AFailedJournalRowUndoesNoOtherRow) {
  struct Case {
    const char* title;
    const char* trigger;
  };
#ifdef KESTREL_TEST_POSTGRES
  // Any failure ends a PostgreSQL transaction unless a savepoint catches it.
  const Case cases[] = {
      {"the statement fails",
       "CREATE TRIGGER refuse BEFORE INSERT ON HostAccess FOR EACH ROW EXECUTE FUNCTION "
       "refuse()"},
  };
  // The function is created once, outside the loop. It raises only for rows with port 666, so the
  // inserts for ports 80 and 81 go through.
  Sql("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.port = 666 THEN "
      "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
  const char* drop = "DROP TRIGGER IF EXISTS refuse ON HostAccess";
#else
  const Case cases[] = {
      {"the statement fails",
       "CREATE TRIGGER refuse BEFORE INSERT ON HostAccess WHEN NEW.port = 666 BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END"},
      {"the failure ends the transaction",
       "CREATE TRIGGER refuse BEFORE INSERT ON HostAccess WHEN NEW.port = 666 BEGIN "
       "SELECT RAISE(ROLLBACK, 'refused'); END"},
  };
  const char* drop = "DROP TRIGGER IF EXISTS refuse";
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TearDown();
    SetUp();
    // SetUp deletes rows but does not remove triggers, so a trigger left by an earlier case must
    // be dropped before the new one is created.
    Sql(drop);
    Sql(c.trigger);
    // Three sessions on different ports; only the one on port 666 fires the trigger, so the sweep
    // must still journal the other two.
    Call(1, "C:\\a.exe", 1000, "192.0.2.40", 80, Get("/", "one.test"));
    Call(1, "C:\\a.exe", 1001, "192.0.2.41", 666, Get("/", "refused.test"));
    Call(1, "C:\\a.exe", 1002, "192.0.2.42", 81, Get("/", "three.test"));
    EXPECT_EQ(CloseAllAndSweep(), 2);
    EXPECT_EQ(Rows("SELECT port FROM HostAccess ORDER BY port", 1),
              (std::vector<std::string>{"80", "81"}));
    EXPECT_EQ(Rows("SELECT host_name FROM _HostsMonitored ORDER BY host_name", 1),
              (std::vector<std::string>{"one.test", "three.test"}))
        << "the failed row's host rows go with it";
    // The trigger is dropped again so that later cases and tests insert into HostAccess without
    // it.
    Sql(drop);
  }
}

}  // namespace
}  // namespace kestrel::service
