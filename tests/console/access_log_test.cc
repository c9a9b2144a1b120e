// The access log on a real SQLite database: the day bounds, the four sort
// keys in both directions, both views with their category and protocol
// names, the 10000-row stop, and setting a host's category.
#include "console/core/access_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/console_fixture.h"

namespace kestrel::console {
namespace {

// Each test starts from the instance reset by ConsoleInstance::Fresh, then clears the log tables
// and adds two programs, two hosts, categories 7 and 101, and protocol HTTP on port 80.
class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleInstance& instance = ConsoleInstance::Fresh();
    ASSERT_TRUE(instance.ok());
    ASSERT_EQ(db_.ConnectLocal("kestrel"), 1);
    // Only category 7 and those above 100 are deleted and re-added, so the rest of the provisioned
    // category list stays as it was.
    for (const char* sql :
         {"DELETE FROM HostAccess", "DELETE FROM _HostsMonitored", "DELETE FROM _HostAddresses",
          "DELETE FROM _CategorySites", "DELETE FROM _Protocols", "DELETE FROM _Ports",
          "DELETE FROM _Categories WHERE cat_id = 7 OR cat_id > 100",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (7, 'News')",
          "INSERT INTO _Categories (cat_id, cat_name) VALUES (101, 'Own')",
          "INSERT INTO _Protocols (proto_name) VALUES ('HTTP')",
          "INSERT INTO _Ports (proto_id, port_number) SELECT id, 80 FROM _Protocols",
          "INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/a')",
          "INSERT INTO users (group_id, username) VALUES (80, '/usr/bin/b')",
          "INSERT INTO _HostsMonitored (host_name) VALUES ('alpha.example')",
          "INSERT INTO _HostsMonitored (host_name) VALUES ('beta.example')"}) {
      Run(sql);
    }
    // The database assigns the ids, so they are read back by unique name instead of being assumed
    // to be 1 and 2.
    a_ = static_cast<uint32_t>(Int("SELECT user_id FROM users WHERE username = '/usr/bin/a'"));
    b_ = static_cast<uint32_t>(Int("SELECT user_id FROM users WHERE username = '/usr/bin/b'"));
    alpha_ = Int("SELECT host_id FROM _HostsMonitored WHERE host_name = 'alpha.example'");
    beta_ = Int("SELECT host_id FROM _HostsMonitored WHERE host_name = 'beta.example'");
  }
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  // Int returns column 1 of the first row, which is the id or count the query selects.
  int Int(const std::string& sql) {
    db_.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db_.Int(1);
  }
  // The value passed as kb_recv goes into the mb_recv column, and is written through
  // std::to_string (2 becomes 2.000000); mb_send is always 1, and duration and blocked are 0.
  void Access(uint32_t user, int host, const char* time, int port, const char* action,
              double kb_recv, int catid) {
    Run("INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
        "duration, mb_recv, mb_send, catid, blocked) VALUES (" +
        std::to_string(user) + ", " + std::to_string(host) + ", " + std::to_string(port) + ", '" +
        time + "', '" + action + "', 0, " + std::to_string(kb_recv) + ", 1, " +
        std::to_string(catid) + ", 0)");
  }
  // Program a gets one access a second before and one a second after 2026-03-05, around three on
  // that day; program b gets one on that day. The received values 1, 2, 4, 8, 16 and 32 are
  // distinct powers of two, so any sum shows exactly which rows it took.
  void AddDays() {
    Access(a_, alpha_, "2026.03.04 23:59:59", 80, "/before", 1, 7);
    Access(a_, alpha_, "2026.03.05 00:00:00", 443, "/first", 2, 7);
    Access(a_, beta_, "2026.03.05 12:30:00", 80, "/noon", 4, 0);
    Access(a_, alpha_, "2026.03.05 23:59:59", 8080, "/last", 8, 7);
    Access(a_, alpha_, "2026.03.06 00:00:00", 80, "/after", 16, 7);
    Access(b_, beta_, "2026.03.05 10:00:00", 80, "/other", 32, 0);
  }
  static std::vector<std::string> Actions(const AccessLog& log) {
    std::vector<std::string> out;
    for (const LogPageRow& r : log.pages) out.push_back(r.action);
    return out;
  }

  db::ConsoleDb db_;
  // Program ids of /usr/bin/a and /usr/bin/b, read in SetUp.
  uint32_t a_ = 0, b_ = 0;
  // Host ids of alpha.example and beta.example.
  int alpha_ = 0, beta_ = 0;
};

TEST_F(AccessLogTest, OneDaySelectsExactlyThatDaysTexts) {
  AddDays();
  LogQuery q;
  q.user_id = a_;
  q.first = q.last = {2026, 3, 5};
  // Both bounds are inclusive: 00:00:00 keeps /first and 23:59:59 keeps /last, while /before and
  // /after, one second outside, are dropped.
  EXPECT_EQ(FirstBound(q.first), "2026.03.05 00:00:00");
  EXPECT_EQ(LastBound(q.last), "2026.03.05 23:59:59");
  AccessLog log = ReadAccessLog(&db_, q);
  EXPECT_EQ(Actions(log), (std::vector<std::string>{"/first", "/noon", "/last"}));
  EXPECT_FALSE(log.truncated);
  // All programs: the other program's access of that day too.
  q.user_id = 0;
  // /other at 10:00:00 falls between /first and /noon, so the rows of both programs are merged in
  // time order.
  EXPECT_EQ(Actions(ReadAccessLog(&db_, q)),
            (std::vector<std::string>{"/first", "/other", "/noon", "/last"}));
  // Three days.
  q.user_id = a_;
  q.first = {2026, 3, 4};
  q.last = {2026, 3, 6};
  // Three days take all five of a's rows, from 23:59:59 on the 4th to 00:00:00 on the 6th; b's row
  // is still excluded.
  EXPECT_EQ(ReadAccessLog(&db_, q).pages.size(), 5u);
}

TEST_F(AccessLogTest, FourKeysInBothDirections) {
  AddDays();
  LogQuery q;
  q.user_id = a_;
  q.first = q.last = {2026, 3, 5};
  // kPort ascending expects 80, 443, 8080 (/noon, /first, /last), which is numeric order; as text,
  // 443 would sort before 80.
  struct Case {
    LogSortKey key;
    bool ascending;
    std::vector<std::string> actions;
  } cases[] = {
      {LogSortKey::kHost, true, {"alpha", "alpha", "beta"}},
      {LogSortKey::kHost, false, {"beta", "alpha", "alpha"}},
      {LogSortKey::kAction, true, {"/first", "/last", "/noon"}},
      {LogSortKey::kAction, false, {"/noon", "/last", "/first"}},
      {LogSortKey::kPort, true, {"/noon", "/first", "/last"}},
      {LogSortKey::kPort, false, {"/last", "/first", "/noon"}},
      {LogSortKey::kTime, true, {"/first", "/noon", "/last"}},
      {LogSortKey::kTime, false, {"/last", "/noon", "/first"}},
  };
  for (const Case& c : cases) {
    q.key = c.key;
    q.ascending = c.ascending;
    SCOPED_TRACE(AccessLogStatement(q));
    AccessLog log = ReadAccessLog(&db_, q);
    if (c.key == LogSortKey::kHost) {
      std::vector<std::string> hosts;
      // Host names are cut at the first dot so the cases can list alpha and beta; the order of the
      // two alpha rows between themselves is not checked.
      for (const LogPageRow& r : log.pages) hosts.push_back(r.host.substr(0, r.host.find('.')));
      EXPECT_EQ(hosts, c.actions);
    } else {
      EXPECT_EQ(Actions(log), c.actions);
    }
  }
  // The statement's text for the first and the last key.
  q.key = LogSortKey::kHost;
  q.ascending = false;
  std::string sql = AccessLogStatement(q);
  // The user and both day bounds appear as placeholders, so their values are bound when the
  // statement runs rather than written into its text.
  EXPECT_NE(sql.find("WHERE HostAccess.user_id = (?) AND HostAccess.accesshost_id = host_id AND "
                     "HostAccess.access_time >= (?) AND HostAccess.access_time <= (?) ORDER BY "
                     "host_name DESC"),
            std::string::npos);
}

// Columns count from 0. Clicking the current key's column reverses the direction, another sortable
// column becomes the key in ascending order, and column 2 leaves the query unchanged.
TEST_F(AccessLogTest, ColumnClicksChooseKeysAndReverse) {
  LogQuery q;
  q.key = LogSortKey::kTime;
  SortAfterClick(&q, 4);  // "Time of access", already the key
  EXPECT_EQ(q.key, LogSortKey::kTime);
  // The query is expected to start ascending, so one click on its own key's column makes it
  // descending.
  EXPECT_FALSE(q.ascending);
  SortAfterClick(&q, 3);  // "Protocol": by its port
  EXPECT_EQ(q.key, LogSortKey::kPort);
  EXPECT_TRUE(q.ascending);
  SortAfterClick(&q, 2);  // "Category" does not sort
  EXPECT_EQ(q.key, LogSortKey::kPort);
  EXPECT_TRUE(q.ascending);
  q.view = LogView::kSitesOnly;
  // In the sites view, columns map to other key numbers than in the pages view: column 1 gives 2,
  // column 3 gives 4, and column 4 gives 0.
  EXPECT_EQ(SortKeyForColumn(q.view, 1), 2);
  EXPECT_EQ(SortKeyForColumn(q.view, 3), 4);
  EXPECT_EQ(SortKeyForColumn(q.view, 4), 0);
}

TEST_F(AccessLogTest, ColumnsOfBothViews) {
  AddDays();
  LogQuery q;
  q.user_id = a_;
  q.first = {2026, 3, 4};
  q.last = {2026, 3, 6};
  q.key = LogSortKey::kTime;
  AccessLog pages = ReadAccessLog(&db_, q);
  ASSERT_EQ(pages.pages.size(), 5u);
  // Row 0 is /before, with category 7 and port 80: 7 joins to News, and 80 joins through _Ports to
  // HTTP.
  EXPECT_EQ(pages.pages[0].category, "News");
  EXPECT_EQ(pages.pages[0].protocol, "HTTP");
  EXPECT_EQ(pages.pages[1].protocol, "");  // 443 is not listed
  EXPECT_EQ(pages.pages[2].category, "");  // category 0
  EXPECT_EQ(pages.pages[2].host, "beta.example");

  q.view = LogView::kSitesOnly;
  for (bool ascending : {true, false}) {
    for (LogSortKey key :
         {LogSortKey::kHost, LogSortKey::kAction, LogSortKey::kPort, LogSortKey::kTime}) {
      q.key = key;
      q.ascending = ascending;
      SCOPED_TRACE(AccessLogStatement(q));
      AccessLog sites = ReadAccessLog(&db_, q);
      // Both hosts must come out of the grouping for every key and direction.
      ASSERT_EQ(sites.sites.size(), 2u);
    }
  }
  q.key = LogSortKey::kHost;
  q.ascending = true;
  AccessLog sites = ReadAccessLog(&db_, q);
  const LogSiteRow& alpha = sites.sites[0];
  EXPECT_EQ(alpha.host, "alpha.example");
  // Alpha's four hits are /before, /first, /last and /after, so kb_recv is 1 + 2 + 8 + 16 = 27,
  // and last_time is the latest of them, on the 6th.
  EXPECT_EQ(alpha.hits, 4);
  EXPECT_DOUBLE_EQ(alpha.kb_recv, 1 + 2 + 8 + 16);
  EXPECT_EQ(alpha.last_time, "2026.03.06 00:00:00");
  EXPECT_EQ(alpha.category, "News");
  // Beta has only /noon for program a, because /other belongs to program b.
  EXPECT_EQ(sites.sites[1].hits, 1);
  // By hits, most first.
  q.key = LogSortKey::kAction;
  q.ascending = false;
  EXPECT_EQ(ReadAccessLog(&db_, q).sites[0].host, "alpha.example");
}

TEST_F(AccessLogTest, StopsAtTenThousandRows) {
  // First exactly 10000 rows, then 10001, all on one day. Both reads return kMaxLogRows rows, but
  // only the second is marked truncated, so truncation means rows were left out, not that the
  // limit was reached.
  for (int extra : {0, 1}) {
    Run("DELETE FROM HostAccess");
    // The recursive query yields i from 1 to N, giving N rows with distinct actions /p1 to /pN.
    Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(10000 + extra) +
        ") INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\") SELECT " +
        std::to_string(a_) + ", " + std::to_string(alpha_) +
        ", 80, '2026.03.05 10:00:00', '/p' || i FROM n");
    LogQuery q;
    q.user_id = a_;
    q.first = q.last = {2026, 3, 5};
    AccessLog log = ReadAccessLog(&db_, q);
    EXPECT_EQ(log.pages.size(), kMaxLogRows);
    EXPECT_EQ(log.truncated, extra == 1);
  }
}

TEST_F(AccessLogTest, SetCategoryOfAHostWithoutOne) {
  AddDays();
  // Beta gets two addresses of host_type 0 and one of host_type 1, plus a category-site row with
  // an empty address and category 0.
  Run("INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" + std::to_string(beta_) +
      ", '192.0.2.1', 0)");
  Run("INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" + std::to_string(beta_) +
      ", '192.0.2.2', 0)");
  Run("INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (" + std::to_string(beta_) +
      ", '192.0.2.3', 1)");
  Run("INSERT INTO _CategorySites (site_name, site_ip, cat_id) VALUES ('beta.example', '', 0)");
  // Alpha already has category 7, so the call reports kAlreadyCategorised and no access row moves
  // to 101.
  EXPECT_EQ(SetHostCategory(&db_, static_cast<uint32_t>(alpha_), "alpha.example", 7, 101),
            SetCategoryResult::kAlreadyCategorised);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM HostAccess WHERE catid = 101"), 0);
  EXPECT_EQ(SetHostCategory(&db_, static_cast<uint32_t>(beta_), "beta.example", 0, 101),
            SetCategoryResult::kSet);
  // Both beta accesses change to 101: a's /noon and b's /other, so every program's rows are
  // updated.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM HostAccess WHERE catid = 101"), 2);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM _CategorySites WHERE site_name = 'beta.example'"), 2);
  // Beta ends with exactly two category-site rows, both in category 101 with a 192.0.2.x address;
  // the row with the empty address is not among them.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM _CategorySites WHERE site_name = 'beta.example' AND cat_id "
                "= 101 AND site_ip LIKE '192.0.2._'"),
            2);
  // A host without a known address is listed by its name.
  Run("INSERT INTO _HostsMonitored (host_name) VALUES ('gamma.example')");
  int gamma = Int("SELECT host_id FROM _HostsMonitored WHERE host_name = 'gamma.example'");
  // Gamma has no _HostAddresses rows, so its single category-site row is keyed by its name alone.
  EXPECT_EQ(SetHostCategory(&db_, static_cast<uint32_t>(gamma), "gamma.example", 100, 7),
            SetCategoryResult::kSet);
  EXPECT_EQ(Int("SELECT cat_id FROM _CategorySites WHERE site_name = 'gamma.example'"), 7);
}

}  // namespace
}  // namespace kestrel::console
