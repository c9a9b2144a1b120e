// Site categories against kestrel-catd over real HTTPS, on the real SQLite
// database.
#include "service/sites/categories.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tick.h"
#include "service/config/settings.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using kestrel::testing::ReadFile;
using kestrel::testing::WriteFile;

class CategoriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
    const std::string dir = instance_->root();
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir +
                      "/key.pem -out " + dir +
                      "/cert.pem -days 2 -subj /CN=localhost -addext "
                      "subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A second certificate that signed nothing the server shows.
    cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/other-key.pem -out " +
          dir + "/other.pem -days 2 -subj /CN=other >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    WriteFile(dir + "/sites.txt",
              "# site ids\nnews.test 12 45\nbad.test !other.test\na&b#c.test 12\n"
              "www.test 5\nlocal.test 12\nunder_score.test 12\nfar.test 55\n");
    port_ = 42000 + getpid() % 1000;
    pid_ = fork();
    if (pid_ == 0) {
      std::string p = std::to_string(port_);
      execl(KESTREL_CATD, KESTREL_CATD, "--port", p.c_str(), "--cert", (dir + "/cert.pem").c_str(),
            "--key", (dir + "/key.pem").c_str(), "--sites", (dir + "/sites.txt").c_str(), "--log",
            (dir + "/requests.log").c_str(), nullptr);
      _exit(127);
    }
    // Wait until it accepts connections.
    for (int i = 0; i < 100; ++i) {
      std::string probe = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + " 2>/dev/null";
      if (std::system(("bash -c '" + probe + "'").c_str()) == 0) break;
      platform::SleepMs(50);
    }
  }
  static void TearDownTestSuite() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    delete instance_;
  }
  void SetUp() override {
    platform::SetTicksForTesting(10'000'000);
    ASSERT_EQ(db_.ConnectBuiltIn("kestrel"), 1);
    for (const char* sql :
         {"DELETE FROM _Categories", "DELETE FROM _CategorySites",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (5, 'five')",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (12, 'news')",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (45, 'shops')",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'ours')",
          "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('local.test', '', 101)",
          "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('news.test', '', 99)"}) {
      db_.Main().Exec(sql, db::kFetchLast);
    }
    std::remove((instance_->root() + "/requests.log").c_str());
    std::remove((instance_->root() + "/log/wininet.log").c_str());
    std::snprintf(settings_.category_host, sizeof settings_.category_host, "localhost");
    settings_.category_port = static_cast<uint32_t>(port_);
    std::snprintf(settings_.category_ca_file, sizeof settings_.category_ca_file, "%s/cert.pem",
                  instance_->root().c_str());
  }
  std::unique_ptr<Categories> Make() {
    auto c = std::make_unique<Categories>();
    c->Configure(settings_, registry_);
    c->Load(&db_);
    return c;
  }
  std::string Requests() { return ReadFile(instance_->root() + "/requests.log"); }
  int Rows(const std::string& site) {
    auto q = db_.Main();
    q.BindText(1, site);
    q.Exec("SELECT COUNT(*) FROM _CategorySites WHERE site_name = (?)", db::kFetchFirst);
    return q.Int(1);
  }
  bool In(Categories& c, const char* site, int32_t id) {
    char name[256];
    std::snprintf(name, sizeof name, "%s", site);
    return c.SiteInCategory(name, c.SlotOf(id));
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  static inline int port_ = 0;
  static inline pid_t pid_ = 0;
  db::DbConnection db_;
  Settings settings_;
  platform::Registry registry_{platform::RegistryFilePath(instance_->root())};
};

TEST_F(CategoriesTest, LocalSitesAreKnownWithoutARequest) {
  auto c = Make();
  EXPECT_EQ(c->count(), 4);
  EXPECT_TRUE(In(*c, "local.test", 101));
  EXPECT_FALSE(In(*c, "news.test", 99)) << "cached answers of earlier runs are not loaded";
  c->LookupSiteCategory("LOCAL.test", &db_);
  EXPECT_EQ(Requests(), "") << "a locally categorised site sends no request";
}

TEST_F(CategoriesTest, AnswersAreCachedInTheDatabaseAndTheIndex) {
  auto c = Make();
  EXPECT_TRUE(c->suspended()) << "suspended at start";
  c->LookupSiteCategory("www.News.test", &db_);
  EXPECT_FALSE(c->suspended());
  EXPECT_EQ(Requests(), "news.test\n") << "sent without www. when the name has two dots";
  EXPECT_EQ(Rows("news.test"), 2) << "the stale row went with the DELETE";
  EXPECT_TRUE(In(*c, "news.test", 12));
  EXPECT_TRUE(In(*c, "news.test", 45));
  c->LookupSiteCategory("news.test", &db_);
  EXPECT_EQ(Requests(), "news.test\n") << "asked once per run";

  c->LookupSiteCategory("www.test", &db_);  // one dot: the prefix stays
  EXPECT_EQ(Requests(), "news.test\nwww.test\n");
  EXPECT_TRUE(In(*c, "www.test", 5));

  // A name with "&" and a space is escaped, so the service sees it whole.
  c->LookupSiteCategory("a&b#c.test", &db_);
  EXPECT_FALSE(c->suspended());
  EXPECT_EQ(Rows("a&b#c.test"), 1);
}

TEST_F(CategoriesTest, AWrongEchoSuspendsLookupsUntilTheRetry) {
  auto c = Make();
  c->LookupSiteCategory("news.test", &db_);
  ASSERT_FALSE(c->suspended());
  c->LookupSiteCategory("bad.test", &db_);
  EXPECT_TRUE(c->suspended());
  EXPECT_EQ(Rows("bad.test"), 0);
  std::string before = Requests();
  platform::AdvanceTicksForTesting(89000);
  c->LookupSiteCategory("unknown.test", &db_);
  EXPECT_EQ(Requests(), before) << "no request within 90 s of the last retry";
  platform::AdvanceTicksForTesting(2000);
  c->LookupSiteCategory("www.test", &db_);
  EXPECT_EQ(Requests(), before + "www.test\n") << "the retry asks again";
  EXPECT_FALSE(c->suspended());
}

TEST_F(CategoriesTest, AnUntrustedCertificateFailsAndIsLogged) {
  // Trust only a certificate that did not sign the server's.
  std::snprintf(settings_.category_ca_file, sizeof settings_.category_ca_file, "%s/other.pem",
                instance_->root().c_str());
  platform::RegKey key;
  ASSERT_TRUE(registry_.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
  ASSERT_TRUE(key.SetString("path", instance_->root() + "/log/").ok());
  auto c = Make();
  c->LookupSiteCategory("news.test", &db_);
  EXPECT_TRUE(c->suspended());
  EXPECT_EQ(Requests(), "");
  std::string log = ReadFile(instance_->root() + "/log/wininet.log");
  // On a machine loaded by other suites the handshake can outlast the
  // connect time-out (28); the retry then meets the certificate check.
  for (int i = 0; i < 3 && log.find(": 28\r\n") != std::string::npos &&
                  log.find(": 60\r\n") == std::string::npos;
       ++i) {
    platform::AdvanceTicksForTesting(kCategoryRetryMs + 1);
    c->LookupSiteCategory("news.test", &db_);
    log = ReadFile(instance_->root() + "/log/wininet.log");
  }
  EXPECT_NE(log.find("HttpSendRequest. \xCA\xEE\xE4: 60\r\n"), std::string::npos) << log;
}

// A site of a category in slot 0 (the service's lowest id when there is no
// administrator's category), a name the index cannot hold, and a site of a
// category the table does not list once 40 are loaded: each is asked once
// in a run, however often it is visited.
TEST_F(CategoriesTest, SitesTheIndexCannotShowAreAskedOnce) {
  db_.Main().Exec("DELETE FROM _Categories WHERE cat_id = 101", db::kFetchLast);
  auto c = Make();
  ASSERT_EQ(c->SlotOf(5), 0);
  for (int visit = 0; visit < 3; ++visit) {
    c->LookupSiteCategory("www.test", &db_);
    c->LookupSiteCategory("Under_Score.test", &db_);
  }
  EXPECT_FALSE(c->suspended());
  EXPECT_EQ(Requests(), "www.test\nunder_score.test\n");
  EXPECT_EQ(Rows("under_score.test"), 1);
  EXPECT_EQ(c->asked().size(), 2u);

  // 40 and more categories: an id that is not loaded lands past slot 39.
  for (int id = 60; id < 100; ++id) {
    db_.Main().Exec(
        ("INSERT INTO _Categories (cat_id, cat_name) VALUES (" + std::to_string(id) + ", 'c')")
            .c_str(),
        db::kFetchLast);
  }
  auto d = Make();
  ASSERT_GE(d->count(), kIndexedCategories);
  std::string before = Requests();
  d->LookupSiteCategory("far.test", &db_);
  d->LookupSiteCategory("far.test", &db_);
  EXPECT_EQ(Requests(), before + "far.test\n");
}

// The administrator's categories take the first slots: they stay indexed
// when the category service defines 40 categories and more, and their
// sites, whatever slot they sit in, are never asked of the service.
TEST_F(CategoriesTest, TheAdministratorsCategoriesStayIndexed) {
  for (int id = 1; id <= 60; ++id) {
    if (id == 5 || id == 12 || id == 45) continue;
    db_.Main().Exec(
        ("INSERT INTO _Categories (cat_id, cat_name) VALUES (" + std::to_string(id) + ", 'c')")
            .c_str(),
        db::kFetchLast);
  }
  db_.Main().Exec("INSERT INTO _Categories (cat_id, cat_name) VALUES (150, 'also ours')",
                  db::kFetchLast);
  db_.Main().Exec(
      "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('www.ours.test', '', 150)",
      db::kFetchLast);
  auto c = Make();
  EXPECT_EQ(c->count(), 62);
  EXPECT_EQ(c->SlotOf(101), 0);
  EXPECT_EQ(c->SlotOf(150), 1);
  EXPECT_EQ(c->SlotOf(1), 2) << "then the service's categories in id order";
  EXPECT_TRUE(In(*c, "local.test", 101));
  EXPECT_TRUE(In(*c, "ours.test", 150));
  c->LookupSiteCategory("local.test", &db_);
  c->LookupSiteCategory("www.ours.test", &db_);
  EXPECT_EQ(Requests(), "") << "sites of the administrator's categories are never asked";
  EXPECT_EQ(Rows("local.test"), 1) << "and their rows stay";

  // More than 40 of the administrator's categories: a site of one past slot
  // 39 is not indexed, and still never asked.
  for (int id = 151; id <= 190; ++id) {
    db_.Main().Exec(
        ("INSERT INTO _Categories (cat_id, cat_name) VALUES (" + std::to_string(id) + ", 'c')")
            .c_str(),
        db::kFetchLast);
  }
  db_.Main().Exec(
      "INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('last.test', '', 190)",
      db::kFetchLast);
  auto d = Make();
  ASSERT_GE(d->SlotOf(190), kIndexedCategories);
  d->LookupSiteCategory("last.test", &db_);
  EXPECT_EQ(Requests(), "");
  EXPECT_EQ(Rows("last.test"), 1);
}

// A lookup waiting for the category service's answer holds the lookup lock;
// a request for a site already known must not wait behind it.
TEST_F(CategoriesTest, AKnownSiteDoesNotWaitForALookupInProgress) {
  // A server that accepts the connection and never answers.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::snprintf(settings_.category_host, sizeof settings_.category_host, "127.0.0.1");
  settings_.category_port = ntohs(addr.sin_port);
  auto c = Make();
  std::thread slow([&] { c->LookupSiteCategory("slow.test", &db_); });
  // Once the connection is accepted and the ClientHello read, the slow
  // lookup holds the lock and waits (until its time-out) for an answer that
  // never comes.
  int conn = accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  char buf[4096];
  ASSERT_GT(recv(conn, buf, sizeof buf, 0), 0);
  c->LookupSiteCategory("local.test", &db_);
  // The client still waits (nothing to read, no end of stream): the known
  // site did not wait for the lookup to give up.
  ssize_t after = recv(conn, buf, sizeof buf, MSG_DONTWAIT);
  bool still_waiting = after < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  close(conn);
  slow.join();
  close(listener);
  EXPECT_TRUE(still_waiting) << "the known site waited for the lookup in progress";
  EXPECT_TRUE(c->suspended()) << "the unanswered lookup failed";
}

TEST(AskedSitesTest, BoundedOldestForgottenFirst) {
  AskedSites asked(3);
  for (const char* n : {"a.test", "b.test", "c.test", "b.test"}) asked.Add(n);
  EXPECT_EQ(asked.size(), 3u);
  asked.Add("d.test");
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_FALSE(asked.Contains("a.test")) << "the oldest went";
  for (const char* n : {"b.test", "c.test", "d.test"}) EXPECT_TRUE(asked.Contains(n)) << n;
  const std::string long_name(300, 'x');
  asked.Add(long_name);
  EXPECT_TRUE(asked.Contains(long_name.substr(0, kMaxAskedSiteLength)));
  asked.Clear();
  EXPECT_EQ(asked.size(), 0u);
}

TEST_F(CategoriesTest, AnswerParse) {
  int32_t ids[kMaxAnswerIds];
  struct Case {
    const char* answer;
    int count;
  };
  const Case cases[] = {
      {"kestreldb|errtext=s.test|errcode=0|data=12.45.|", 2},
      {"kestreldb|errtext=s.test|errcode=0|data=12.45|", 1},
      {"kestreldb|errtext=s.test|errcode=0|data=|", 0},
      {"kestreldb|errtext=s.test|errcode=1|data=12.|", 0},
      {"kestreldb|errtext=o.test|errcode=0|data=12.|", 0},
      {"xkestreldb|errtext=s.test|errcode=0|data=12.|", 0},
      {"kestreldb|errtext=s.test|errcode=0|data=12.", 0},
      {"kestreldb|errtext", 0},
      {"kestreldb|errtext=s.test|errcode=0|data=1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19."
       "20.21.22.|",
       20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCategoryAnswer(c.answer, "s.test", ids), c.count) << c.answer;
}

TEST_F(CategoriesTest, LookupsAndReadersAtOnce) {
  auto c = Make();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done) {
      if (!In(*c, "local.test", 101)) wrong++;
    }
  });
  std::vector<std::thread> lookups;
  for (int t = 0; t < 3; ++t) {
    lookups.emplace_back([&] {
      for (const char* s : {"news.test", "www.test", "a&b#c.test"}) c->LookupSiteCategory(s, &db_);
    });
  }
  for (auto& th : lookups) th.join();
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(In(*c, "news.test", 12));
}

}  // namespace
}  // namespace kestrel::service
