// The program list and the resource edits of the console on a real SQLite
// database through the driver manager.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/program_list.h"
#include "console/core/resource_edits.h"
#include "console/core/resource_tree.h"
#include "tests/console/console_fixture.h"

namespace kestrel::console {
namespace {

// Checks the console's program list and resource edit functions against the local SQLite database
// through a db::ConsoleDb. SetUp takes a fresh console instance, connects to it and empties the
// usage, resource, rule-link and site-category tables, so each test starts from known rows
// whatever an earlier test left. The helpers Run, Count and AddProgram send raw SQL on the same
// connection the functions under test receive. Rows a test inserts are therefore seen by those
// functions, and their writes can be counted straight after. Tests call the list readers, the Save
// and Delete functions and the tree reader, then check both the returned values and the table
// contents.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleInstance& instance = ConsoleInstance::Fresh();
    ASSERT_TRUE(instance.ok());
    ASSERT_EQ(db_.ConnectLocal("kestrel"), 1);
    // Categories with cat_id up to 100 are kept and only those above it go, so the category test
    // can expect its first own category to get 101.
    for (const char* sql :
         {"DELETE FROM traffic_use", "DELETE FROM time_use", "DELETE FROM _Domains",
          "DELETE FROM _Hosts", "DELETE FROM _HostsMonitored", "DELETE FROM _HostAddresses",
          "DELETE FROM _SubNetworks", "DELETE FROM _Protocols", "DELETE FROM _Ports",
          "DELETE FROM _Words", "DELETE FROM _Times", "DELETE FROM _RuleResources",
          "DELETE FROM _CategorySites", "DELETE FROM _Categories WHERE cat_id > 100"}) {
      Run(sql);
    }
  }
  // Executes a statement and discards its result; nothing here reports a failure, so a broken
  // statement shows up only in a later check.
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  int Count(const std::string& sql) {
    // Reads column 1 (columns are counted from 1) of the first result row as an int, so the query
    // must return its number first.
    db_.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db_.Int(1);
  }
  void AddProgram(const std::string& name, const std::string& path) {
    // Both values are pasted into the SQL literal as they are, so neither may contain a single
    // quote; fullname holds the program's name and username its path in the sort checks below.
    Run("INSERT INTO users (fullname, username) VALUES ('" + name + "', '" + path + "')");
  }

  // The one connection shared by the helpers and by every function under test.
  db::ConsoleDb db_;
};

// Keeps only the names, so the order of a list can be compared as one vector.
std::vector<std::string> Names(const std::vector<ProgramRow>& rows) {
  std::vector<std::string> out;
  for (const ProgramRow& r : rows) out.push_back(r.fullname);
  return out;
}

TEST_F(ResourcesTest, ClickingAColumnSortsAndClickingAgainReverses) {
  AddProgram("beta", "/c/b");
  AddProgram("alpha", "/a/z");
  AddProgram("gamma", "/b/g");
  // One click: the column clicked, the names in the order expected after it, and the ORDER BY
  // clause the statement must end with.
  struct Case {
    int column;
    std::vector<std::string> names;
    const char* order;
  } cases[] = {
      {0, {"alpha", "beta", "gamma"}, " ORDER BY fullname ASC"},  // from the start's sort
      {0, {"gamma", "beta", "alpha"}, " ORDER BY fullname DESC"},
      {0, {"alpha", "beta", "gamma"}, " ORDER BY fullname ASC"},
      {1, {"alpha", "gamma", "beta"}, " ORDER BY username ASC"},
      {1, {"beta", "gamma", "alpha"}, " ORDER BY username DESC"},
      {0, {"alpha", "beta", "gamma"}, " ORDER BY fullname ASC"},
      {2, {"alpha", "beta", "gamma"}, " ORDER BY fullname ASC"},  // a number column: no change
  };
  // The list starts by name descending so that the first click on the name
  // column sorts ascending.
  ProgramSort sort = ProgramSort::kNameDescending;
  // Each click starts from the sort the previous case left, so the cases must stay in this order;
  // for example column 1 after name ascending sorts by path, /a/z, /b/g, /c/b, hence alpha, gamma,
  // beta, and a second click reverses that.
  for (const Case& c : cases) {
    sort = SortAfterClick(sort, c.column);
    // The statement's whole text is compared, not just its order clause.
    EXPECT_EQ(
        ProgramListStatement(sort),
        std::string("SELECT fullname, username, descrip, user_id, blocked FROM users") + c.order);
    // The message names the order clause of the failing case.
    EXPECT_EQ(Names(ReadProgramList(&db_, sort, Today())), c.names) << c.order;
  }
}

TEST_F(ResourcesTest, ANewDayCreatesTheDayRowsOfEveryProgramAndBothFillersAgree) {
  for (int i = 0; i < 5; ++i) {
    AddProgram("p" + std::to_string(i), "/bin/p" + std::to_string(i));
  }
  // Yesterday's rows exist for two programs; today has none.
  Run("INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) "
      "SELECT user_id, 0, '2020-01-01', 5, 6 FROM users WHERE fullname IN ('p0', 'p1')");
  LocalDate today = Today();
  // Reading the list fills in today's period-0 rows: p0 and p1 have only yesterday's rows and the
  // rest have none, yet both usage tables must end with five rows for today.
  std::vector<ProgramRow> rows = ReadProgramList(&db_, ProgramSort::kNameAscending, today);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM traffic_use WHERE period = 0 AND \"current_time\" = "
                  "date('now', 'localtime')"),
            5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM time_use WHERE period = 0 AND \"current_time\" = "
                  "date('now', 'localtime')"),
            5);
  // Newly created day rows hold no usage, which Megabytes prints with two decimals.
  for (const ProgramRow& r : rows) EXPECT_EQ(Megabytes(r.received), "0.00");

  // Usage today; a second fill finds the rows and creates none.
  Run("UPDATE traffic_use SET data = 1.234, senddata = 0.5 WHERE \"current_time\" = date('now', "
      "'localtime') AND user_id = (SELECT user_id FROM users WHERE fullname = 'p3')");
  AddProgram("p5", "/bin/p5");  // registered since: the bulk filler creates its rows
  // Both fillers run before the count, so six rows for today means the bulk filler added p5's only
  // row and neither filler made duplicates.
  std::vector<ProgramRow> bulk = ReadProgramListBulk(&db_, ProgramSort::kPathDescending, today);
  std::vector<ProgramRow> each = ReadProgramList(&db_, ProgramSort::kPathDescending, today);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM traffic_use WHERE period = 0 AND \"current_time\" = "
                  "date('now', 'localtime')"),
            6);
  // The two fillers must give the same programs, in the same path-descending order, with the same
  // usage.
  ASSERT_EQ(bulk.size(), each.size());
  for (size_t i = 0; i < bulk.size(); ++i) {
    EXPECT_EQ(bulk[i].fullname, each[i].fullname);
    EXPECT_EQ(bulk[i].user_id, each[i].user_id);
    EXPECT_EQ(Megabytes(bulk[i].received), Megabytes(each[i].received));
    EXPECT_EQ(Megabytes(bulk[i].sent), Megabytes(each[i].sent));
  }
  // Only p3 has usage, so the sums are its values rounded to two decimals: 1.234 gives 1.23 and
  // 0.5 gives 0.50.
  UsageSums sums = SumUsage(each);
  EXPECT_EQ(Megabytes(sums.received), "1.23");
  EXPECT_EQ(Megabytes(sums.sent), "0.50");
  EXPECT_FALSE(ReadComputerRows(&db_).empty());
  // An empty list sums to zero.
  EXPECT_EQ(Megabytes(SumUsage({}).received), "0.00");
}

TEST_F(ResourcesTest, NameDialogsRefuseEmptyAndDuplicateNames) {
  // Key 0 asks for a new object; the out-parameter receives the stored key.
  uint32_t id = 0, again = 0;
  // An empty name is refused with the message to show; nullopt means the save went through.
  EXPECT_EQ(SaveDomain(&db_, 0, "", &id), Msg::kEnterDomain);
  EXPECT_EQ(SaveDomain(&db_, 0, "example.com", &id), std::nullopt);
  EXPECT_NE(id, 0u);
  // A second new domain with the same name is refused, and the count shows nothing extra was
  // stored.
  EXPECT_EQ(SaveDomain(&db_, 0, "example.com", &again), Msg::kDuplicateDomain);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Domains"), 1);
  // Its own name again is no duplicate; a rename is stored in place.
  EXPECT_EQ(SaveDomain(&db_, id, "example.com", &again), std::nullopt);
  EXPECT_EQ(SaveDomain(&db_, id, "example.org", &again), std::nullopt);
  EXPECT_EQ(ReadDomainName(&db_, id), "example.org");

  EXPECT_EQ(SaveSite(&db_, 0, "", {}, &id), Msg::kEnterHost);
  EXPECT_EQ(SaveSite(&db_, 0, "www.test", {"10.0.0.1", "10.0.0.2"}, &id), std::nullopt);
  EXPECT_EQ(SaveSite(&db_, 0, "www.test", {}, &again), Msg::kDuplicateHost);
  EXPECT_EQ(ReadSiteAddresses(&db_, id, 1), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(SaveSite(&db_, id, "www.test", {"10.0.0.3"}, &again), std::nullopt);
  EXPECT_EQ(ReadSiteAddresses(&db_, id, 1), std::vector<std::string>{"10.0.0.3"});

  EXPECT_EQ(SaveSubnet(&db_, 0, "10.1.0.0", "255.255.0.0", &id), std::nullopt);
  EXPECT_EQ(SaveSubnet(&db_, 0, "10.1.0.0", "255.255.0.0", &again), Msg::kDuplicateSubnet);
  // A subnet is a duplicate only when both address and mask match; the same address with another
  // mask is accepted.
  EXPECT_EQ(SaveSubnet(&db_, 0, "10.1.0.0", "255.255.255.0", &again), std::nullopt);

  // A protocol needs a name and at least one port, checked in that order.
  EXPECT_EQ(SaveProtocol(&db_, 0, "", {80}, &id), Msg::kEnterProtocol);
  EXPECT_EQ(SaveProtocol(&db_, 0, "web", {}, &id), Msg::kAddProtocolPort);
  EXPECT_EQ(SaveProtocol(&db_, 0, "web", {80, 8080}, &id), std::nullopt);
  EXPECT_EQ(SaveProtocol(&db_, 0, "web", {81}, &again), Msg::kDuplicateProtocol);
  // The ports of an existing protocol are replaced, not added to.
  EXPECT_EQ(SaveProtocol(&db_, id, "web", {443}, &again), std::nullopt);
  EXPECT_EQ(ReadProtocolPorts(&db_, id), std::vector<int>{443});

  EXPECT_EQ(SaveWord(&db_, 0, "casino", &id), std::nullopt);
  EXPECT_EQ(ReadWord(&db_, id), "casino");

  std::vector<std::string> addresses;
  // The address and port helpers work on an in-memory list and refuse an entry already present.
  EXPECT_EQ(AddAddress(&addresses, "1.2.3.4"), std::nullopt);
  EXPECT_EQ(AddAddress(&addresses, "1.2.3.4"), Msg::kAddressListed);
  std::vector<int> ports;
  EXPECT_EQ(AddPort(&ports, 25), std::nullopt);
  EXPECT_EQ(AddPort(&ports, 25), Msg::kPortListed);
  for (const char* good : {"0.0.0.0", "255.255.255.255", "192.168.10.1"}) {
    EXPECT_TRUE(IsIpv4(good)) << good;
  }
  // Refused: empty text, a part above 255, three or five parts, a leading zero and non-digits.
  for (const char* bad : {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "a.b.c.d"}) {
    EXPECT_FALSE(IsIpv4(bad)) << bad;
  }
  // Needs the test machine to resolve localhost to exactly this one address.
  EXPECT_EQ(ResolveIpv4("localhost"), std::vector<std::string>{"127.0.0.1"});
}

TEST_F(ResourcesTest, TimeIntervalEditsFollowTheDaysInEveryRule) {
  // In the day masks bit 0 is Monday and each next bit the next day, so 0x1F ticks five days and
  // yields five _Times rows, and bit 5 gives dayofweek 6.
  constexpr unsigned kMonToFri = 0x1F, kMonToSat = 0x3F, kTueToSat = 0x3E;
  uint32_t group = 0;
  // Each ticked day becomes one _Times row; all rows of the interval share the group_id returned.
  SaveTimeInterval(&db_, 0, {kMonToFri, "09:00", "18:00"}, &group);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Times WHERE group_id = " + std::to_string(group)), 5);
  // Two rules hold the interval, one does not.
  Run("INSERT INTO _RuleResources (rule_id, resource_id, type) SELECT 7, time_id, 6 FROM _Times");
  // Every time row so far belongs to the group, so rules 7 and 8 each link all five; type 6 is the
  // time kind in _RuleResources.
  Run("INSERT INTO _RuleResources (rule_id, resource_id, type) SELECT 8, time_id, 6 FROM _Times");
  uint32_t other = 0;
  // Made after the links, so no rule holds this group; its key follows the first group's.
  SaveTimeInterval(&db_, 0, {1, "00:00", "01:00"}, &other);
  EXPECT_EQ(other, group + 1);

  // Counts a rule's links that still point at an existing time row.
  auto rule_rows = [&](int rule) {
    return Count(
        "SELECT COUNT(*) FROM _RuleResources r, _Times t WHERE r.type = 6 AND "
        "r.resource_id = t.time_id AND r.rule_id = " +
        std::to_string(rule));
  };
  uint32_t stored = 0;
  // Editing keeps the group key; the Saturday row is added with the new start time and joined to
  // both rules, so each rule links six rows.
  SaveTimeInterval(&db_, group, {kMonToSat, "08:00", "18:00"}, &stored);
  EXPECT_EQ(stored, group);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Times WHERE group_id = " + std::to_string(group) +
                  " AND dayofweek = 6 AND starttime = '08:00'"),
            1);
  EXPECT_EQ(rule_rows(7), 6);
  EXPECT_EQ(rule_rows(8), 6);

  // Unticking Monday (the group's first row) while Sunday is added: Monday
  // leaves the table and every rule, Sunday joins both rules.
  SaveTimeInterval(&db_, group, {kTueToSat | 0x40, "08:00", "18:00"}, &stored);
  // 0x3E | 0x40 ticks Tuesday to Sunday: one row leaves and one joins, so each rule still links
  // six rows and no link points at the deleted Monday row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Times WHERE dayofweek = 1 AND group_id = " +
                  std::to_string(group)),
            0);
  EXPECT_EQ(rule_rows(7), 6);
  EXPECT_EQ(rule_rows(8), 6);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 6 AND resource_id NOT IN "
                  "(SELECT time_id FROM _Times)"),
            0);
  // The mask read back is rebuilt from the group's rows.
  TimeInterval read = ReadTimeInterval(&db_, group);
  EXPECT_EQ(read.days, kTueToSat | 0x40);
  EXPECT_EQ(read.start, "08:00");

  ResourceTreeData tree = ReadResourceTree(&db_);
  ASSERT_EQ(tree.times.size(), 2u);
  // The tree text lists the ticked days in week order, followed by the interval.
  EXPECT_EQ(tree.times[0].text, "TUE WED THU FRI SAT SUN from 08:00 to 18:00");
  // A tree key is a time row, mapped back to its group here.
  EXPECT_EQ(TimeGroupOf(&db_, tree.times[0].key), group);

  // Deleting through a tree key removes the whole group's six rows and all their rule links; only
  // the unlinked second group's single row remains.
  EXPECT_TRUE(DeleteResource(&db_, ResourceKind::kTime, tree.times[0].key));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Times"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources"), 0);
}

TEST_F(ResourcesTest, CategoriesNumberFrom101AndKeepTheirSites) {
  // Category 100 is recreated so that custom keys start right after it, whatever was there before.
  Run("DELETE FROM _Categories WHERE cat_id = 100");
  Run("INSERT INTO _Categories (cat_id, cat_name) VALUES (100, 'Unknown')");
  uint32_t id = 0;
  // The second site is longer than the stored fields allow: a 60-character name and a 21-character
  // address.
  std::vector<CategorySite> sites = {{"a.test", "10.0.0.1"},
                                     {std::string(60, 'n'), "123456789012345678901"}};
  SaveCategory(&db_, 0, "Own", sites, &id);
  EXPECT_EQ(id, 101u);
  std::vector<CategorySite> read = ReadCategorySites(&db_, id);
  ASSERT_EQ(read.size(), 2u);
  // Overlong values are cut to the field limits rather than refused.
  EXPECT_EQ(read[1].name.size(), kMaxCategorySiteName);
  EXPECT_EQ(read[1].address.size(), kMaxCategorySiteAddress);
  uint32_t second = 0;
  SaveCategory(&db_, 0, "Own two", {}, &second);
  EXPECT_EQ(second, 102u);
  // Saving an existing category renames it and replaces its sites; an empty address is kept as
  // empty.
  SaveCategory(&db_, id, "Mine", {{"b.test", ""}}, &id);
  EXPECT_EQ(ReadCategoryName(&db_, id), "Mine");
  EXPECT_EQ(ReadCategorySites(&db_, id), (std::vector<CategorySite>{{"b.test", ""}}));

  // Category 0 adds the site without a category, so it shows in the uncategorised list.
  AddCategorySite(&db_, 0, "free.test");
  EXPECT_EQ(ReadUncategorisedSites(&db_).size(), 1u);
  SetSiteCategory(&db_, "free.test", second);
  // Sorted by site, b.test comes before free.test, which now belongs to Own two.
  std::vector<SiteCategory> categorised = ReadCategorisedSites(&db_, SiteOrder::kSite);
  ASSERT_EQ(categorised.size(), 2u);
  EXPECT_EQ(categorised[0].site, "b.test");
  EXPECT_EQ(categorised[1].category, "Own two");
  DeleteCategorySite(&db_, second, "free.test");
  EXPECT_EQ(ReadCategorisedSites(&db_, SiteOrder::kCategory).size(), 1u);

  // A rule link of type 8 to category 101, which the delete must remove too.
  Run("INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (3, 101, 8)");
  EXPECT_TRUE(DeleteResource(&db_, ResourceKind::kCategory, id));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _CategorySites WHERE cat_id = 101"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources"), 0);
}

TEST_F(ResourcesTest, DeletionRemovesTheObjectItsPartsAndItsRuleRows) {
  uint32_t domain = 0, site = 0, net = 0, proto = 0, word = 0;
  SaveDomain(&db_, 0, "d.test", &domain);
  SaveSite(&db_, 0, "s.test", {"10.0.0.9"}, &site);
  SaveSubnet(&db_, 0, "10.0.0.0", "255.0.0.0", &net);
  SaveProtocol(&db_, 0, "mail", {25, 110}, &proto);
  SaveWord(&db_, 0, "w", &word);
  // A resource, its key, and a count over the table holding its parts that must reach zero.
  struct Case {
    ResourceKind kind;
    uint32_t key;
    const char* left;  // what must be gone
  } cases[] = {
      {ResourceKind::kDomain, domain, "SELECT COUNT(*) FROM _Domains"},
      {ResourceKind::kUserSite, site, "SELECT COUNT(*) FROM _HostAddresses"},
      {ResourceKind::kSubnet, net, "SELECT COUNT(*) FROM _SubNetworks"},
      {ResourceKind::kProtocol, proto, "SELECT COUNT(*) FROM _Ports"},
      {ResourceKind::kWord, word, "SELECT COUNT(*) FROM _Words"},
  };
  // Each resource is linked to rule 1 with its ResourceKind value as the link type, so the delete
  // has to find links of every kind.
  for (const Case& c : cases) {
    Run("INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, " +
        std::to_string(c.key) + ", " + std::to_string(static_cast<int>(c.kind)) + ")");
  }
  for (const Case& c : cases) {
    EXPECT_TRUE(DeleteResource(&db_, c.kind, c.key));
    EXPECT_EQ(Count(c.left), 0) << c.left;
  }
  // The sites' and protocols' own rows went with their addresses and ports.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Hosts"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _Protocols"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources"), 0);
  Run("INSERT INTO _HostsMonitored (host_name) VALUES ('seen.test')");
  // A detected site is not deleted here: the call reports false and the row stays.
  EXPECT_FALSE(DeleteResource(&db_, ResourceKind::kDetectedSite, 1));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _HostsMonitored"), 1);
}

TEST_F(ResourcesTest, TheTreeHasEveryBranchAndStopsDetectedSitesAtTheLimit) {
  uint32_t id = 0;
  SaveDomain(&db_, 0, "b.test", &id);
  // Inserted after b.test, yet the tree lists a.test first.
  SaveDomain(&db_, 0, "a.test", &id);
  SaveSubnet(&db_, 0, "10.0.0.0", "255.0.0.0", &id);
  SaveProtocol(&db_, 0, "web", {80}, &id);
  SaveWord(&db_, 0, "w", &id);
  SaveSite(&db_, 0, "u.test", {}, &id);
  SaveCategory(&db_, 0, "Own", {}, &id);
  // A recursive query inserts 50001 monitored hosts, named h000001.test to h050001.test.
  Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001) "
      "INSERT INTO _HostsMonitored (host_name) SELECT printf('h%06d.test', i) FROM n");
  ResourceTreeData t = ReadResourceTree(&db_);
  ASSERT_EQ(t.domains.size(), 2u);
  EXPECT_EQ(t.domains[0].text, "a.test");
  EXPECT_EQ(t.subnets.at(0).text, "10.0.0.0, 255.0.0.0");
  EXPECT_EQ(t.protocols.size(), 1u);
  EXPECT_EQ(t.words.size(), 1u);
  EXPECT_EQ(t.user_sites.size(), 1u);
  bool own = false;
  for (const ResourceItem& c : t.categories) own |= c.text == "Own";
  EXPECT_TRUE(own);
  // The detected list stops at kMaxDetectedSites, and the flag reports that rows were left out.
  EXPECT_EQ(t.detected_sites.size(), kMaxDetectedSites);
  EXPECT_TRUE(t.detected_stopped);
  // With one host fewer, the list still fills up but nothing is left out, so the flag clears.
  Run("DELETE FROM _HostsMonitored WHERE host_name = 'h050001.test'");
  t = ReadResourceTree(&db_);
  EXPECT_EQ(t.detected_sites.size(), kMaxDetectedSites);
  EXPECT_FALSE(t.detected_stopped);
}

}  // namespace
}  // namespace kestrel::console
