// The access rules editor's statements on PostgreSQL: the list's order and
// columns, the description changed in the statement, the exchange of two
// rules by parked keys in one transaction, drops and removals.
#include <gtest/gtest.h>

#include <string>

#include "console/core/rule_edits.h"
#include "console/core/rule_list.h"
#include "tests/db_fixture.h"

namespace kestrel::console {
namespace {

// Runs the access rules editor's database functions against a PostgreSQL test server, and skips
// when none is found. A test instance gets both a SQLite and a PostgreSQL data source, and one
// ConsoleDb connects to the PostgreSQL one. The lambdas send raw SQL on that connection and read
// column 1 of the first row as text or as a number. The test checks the list's order and columns
// and that disabling and enabling change the description in full. It also checks that exchanging
// rules 7 and 9 moves types, descriptions and links but keeps the keys, and that later edits are
// committed and visible on a second connection.
TEST(RulesPostgres, EditsKeepWholeTextsAndExchangeRulesInPlace) {
  testing::PgServer pg;
  if (!testing::PgServer::Find(&pg)) GTEST_SKIP() << "no PostgreSQL test server (./test.sh)";
  testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  ASSERT_TRUE(instance.AddPostgres(pg, "kestrel_pg", "_console_rules", &error, false)) << error;
  db::ConsoleDb db;
  ASSERT_EQ(db.ConnectLocal("kestrel_pg", instance.login()), 1);
  auto run = [&](const std::string& sql) { db.ExecuteSql(sql.c_str(), db::kFetchLast); };
  auto text = [&](const std::string& sql) {
    db.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return std::string(db.col(1));
  };
  auto count = [&](const std::string& sql) { return std::stoi(text(sql)); };
  // Clears the tables the test fills, so its counts depend only on what it inserts.
  for (const char* sql :
       {"DELETE FROM _AccessRules", "DELETE FROM _RuleObjects", "DELETE FROM _RuleResources",
        "DELETE FROM users", "DELETE FROM _Domains", "DELETE FROM _Times"}) {
    run(sql);
  }
  run("INSERT INTO users (fullname, username) VALUES ('browser', '/bin/browser')");
  uint32_t prog = static_cast<uint32_t>(count("SELECT MAX(user_id) FROM users"));
  run("INSERT INTO _Domains (\"domain\") VALUES ('example.com')");
  uint32_t domain = static_cast<uint32_t>(count("SELECT MAX(domain_id) FROM _Domains"));
  // Group 5 has a Tuesday row and a Thursday row; linking one of them below brings both.
  for (int day : {2, 4}) {
    run("INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (" +
        std::to_string(day) + ", '08:00', '09:00', 5)");
  }
  uint32_t time = static_cast<uint32_t>(count("SELECT MIN(time_id) FROM _Times"));

  // Inserted out of order; the list follows rule_id.
  run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (9, 0, '" + std::string(300, 'n') +
      "')");
  run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (7, 1, 'seven')");
  // The program is given twice but stored once, and the domain added twice below is also stored
  // once.
  AddRuleObjects(&db, 7, db::RuleObjectKind::kProgram, {prog, prog});
  AddRuleResources(&db, 7, ResourceKind::kTime, {time});
  AddRuleResources(&db, 9, ResourceKind::kDomain, {domain});
  AddRuleResources(&db, 9, ResourceKind::kDomain, {domain});
  std::vector<RuleRow> rows = ReadRuleList(&db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rule_id, 7u);
  EXPECT_EQ(rows[0].programs, "browser");
  EXPECT_EQ(rows[0].resources, "TUE THU from 08:00 to 09:00");
  // A rule without programs shows My computer.
  EXPECT_EQ(rows[1].programs, "My computer");
  EXPECT_EQ(rows[1].resources, "example.com");

  // Disabling an already disabled rule reports false; the 11-character mark is added to the full
  // 300-character text, making 311.
  EXPECT_TRUE(DisableRule(&db, 9));
  EXPECT_FALSE(DisableRule(&db, 9));
  EXPECT_EQ(count("SELECT length(Descrip) FROM _AccessRules WHERE rule_id = 9"), 311);
  // Rule 9 now holds rule 7's description, type, two time rows and one program, and rule 7 holds
  // rule 9's domain.
  ExchangeRules(&db, 7, 9);
  EXPECT_EQ(text("SELECT Descrip FROM _AccessRules WHERE rule_id = 9"), "seven");
  EXPECT_EQ(count("SELECT Type FROM _AccessRules WHERE rule_id = 9"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = 9 AND type = 6"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _RuleObjects WHERE rule_id = 9"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = 7 AND type = 1"), 1);
  // Enabling strips the mark from the long text now in rule 7, leaving the original 300
  // characters.
  EXPECT_TRUE(EnableRule(&db, 7));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _AccessRules WHERE rule_id = 7 AND Descrip = '" +
                  std::string(300, 'n') + "'"),
            1);
  // Autocommit is back after the exchange: a new connection sees the rows.
  db::ConsoleDb other;
  // A second connection sees rule 7's type and text only if the enable was committed.
  ASSERT_EQ(other.ConnectLocal("kestrel_pg", instance.login()), 1);
  other.ExecuteSql("SELECT Type, length(Descrip) FROM _AccessRules WHERE rule_id = 7",
                   db::kFetchFirst);
  EXPECT_EQ(other.Int(1), 0);
  EXPECT_EQ(other.Int(2), 300) << "the enable after the exchange is committed";

  // The sequence is behind the keys inserted above: the new rule's key is
  // still the one the insert gave.
  uint32_t created = CreateRule(&db);
  // The new key must not collide with 7 or 9, which were inserted with explicit keys.
  EXPECT_NE(created, 0u);
  EXPECT_NE(created, 7u);
  EXPECT_NE(created, 9u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _AccessRules WHERE Type = 0 AND rule_id = " +
                  std::to_string(created)),
            1);
  RuleContents removed;
  // A time item is named by its group key, 5, so both linked rows go.
  removed.of(ResourceKind::kTime).push_back({5, ""});
  RemoveRuleItems(&db, 9, removed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = 9"), 0);
  // After the exchange rule 9 holds the only program link, so none is left.
  DeleteRule(&db, 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _RuleObjects"), 0);
}

}  // namespace
}  // namespace kestrel::console
