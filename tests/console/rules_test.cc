// The access rules editor's logic on a real SQLite database through the
// driver manager: the list's rows and columns, each command with its
// messages and the rules-changed flag, the exchange of two rules, drops, the
// properties' removals, and a real kestrelsvc following a rule made here.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/core/rule_edits.h"
#include "console/core/rule_list.h"
#include "console/core/service_connection.h"
#include "database/odbc_util.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "tests/console/console_fixture.h"
#include "tests/console/scripted_ui.h"

namespace kestrel::console {
namespace {

using db::RuleObjectKind;

// Drives the access rules editor and its free functions on the local SQLite database. A ScriptedUi
// records messages and gives scripted answers, and a ServiceConnection holds the rules-changed
// flag. Prepare makes a fresh console instance, optionally for a given service program, reconnects
// db_ and empties the rule and resource tables, then builds the ServiceConnection and the
// RulesEditor over db_, the UI and that connection. Tests insert rows with raw SQL, call editor
// commands by row and compare the rows, the recorded messages, the flag and the tables; Links
// takes a snapshot of a rule's link rows so an exchange can be checked set by set. The last test
// starts the service and calls its Block method to see applied rules take effect.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(""); }
  // db_ is closed before a fresh instance is made and opened again after it, so the same
  // connection can be reused when a test calls Prepare a second time.
  void Prepare(const std::string& program) {
    db_.Disconnect();
    instance_ = &ConsoleInstance::Fresh(program);
    ASSERT_TRUE(instance_->ok());
    root_ = instance_->root();
    ASSERT_EQ(db_.ConnectLocal("kestrel"), 1);
    for (const char* sql :
         {"DELETE FROM _AccessRules", "DELETE FROM _RuleObjects", "DELETE FROM _RuleResources",
          "DELETE FROM _Domains", "DELETE FROM _Hosts", "DELETE FROM _HostsMonitored",
          "DELETE FROM _SubNetworks", "DELETE FROM _Protocols", "DELETE FROM _Words",
          "DELETE FROM _Times", "DELETE FROM _Categories WHERE cat_id > 100"}) {
      Run(sql);
    }
    // The editor keeps pointers to db_, ui_ and the connection, so the connection is built first;
    // editor_ is declared after it and is therefore also destroyed first.
    service_ = std::make_unique<ServiceConnection>(root_, &ui_);
    editor_ = std::make_unique<RulesEditor>(&db_, &ui_, service_.get());
  }
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  std::string One(const std::string& sql) {
    // A failed query yields "none", so Count on it throws from std::stoi rather than returning a
    // number.
    if (!db::Succeeded(db_.ExecuteSql(sql.c_str(), db::kFetchFirst))) return "none";
    return db_.col(1);
  }
  int Count(const std::string& sql) { return std::stoi(One(sql)); }
  uint32_t AddProgram(const std::string& name) {
    // The program's path is /bin/ followed by its name; the new key is read back as the largest
    // user_id.
    Run("INSERT INTO users (fullname, username) VALUES ('" + name + "', '/bin/" + name + "')");
    return static_cast<uint32_t>(Count("SELECT MAX(user_id) FROM users"));
  }
  // Runs the insert and returns the largest key the second query reports, which is the new row's
  // key while keys grow.
  uint32_t Key(const std::string& insert, const std::string& max) {
    Run(insert);
    return static_cast<uint32_t>(Count(max));
  }
  // Rows of (rule_id, kind/type, item) of a rule table, for comparing.
  std::set<std::string> Links(const char* table, uint32_t rule_id) {
    std::set<std::string> out;
    // _RuleObjects keeps its item in object_id and _RuleResources in resource_id; each row becomes
    // "type:id".
    std::string sql = std::string("SELECT type, ") +
                      (std::string(table) == "_RuleObjects" ? "object_id" : "resource_id") +
                      " FROM " + table + " WHERE rule_id = " + std::to_string(rule_id);
    // The cursor is closed whether or not the query succeeded, so the next statement on db_ does
    // not find it open.
    if (db::Succeeded(db_.ExecuteSql(sql.c_str(), db::kFetchOpen))) {
      while (db::Succeeded(db_.Fetch())) out.insert(std::string(db_.col(1)) + ":" + db_.col(2));
    }
    db_.CloseCursor();
    return out;
  }

  // Set by Prepare to the instance Fresh returned.
  ConsoleInstance* instance_ = nullptr;
  std::string root_;
  db::ConsoleDb db_;
  // Collects the messages shown and supplies the Yes/No answers in order.
  ScriptedUi ui_;
  std::unique_ptr<ServiceConnection> service_;
  std::unique_ptr<RulesEditor> editor_;
};

TEST_F(RulesTest, ColumnsFollowTheKindsOrderWithTheirBoundsAndDefaults) {
  uint32_t browser = AddProgram("browser");
  uint32_t mail = AddProgram("mail");
  // Category 150 is above 100, so Prepare removes it before each test.
  Run("INSERT INTO _Categories (cat_id, cat_name) VALUES (150, 'games')");
  uint32_t domain = Key("INSERT INTO _Domains (\"domain\") VALUES ('example.com')",
                        "SELECT MAX(domain_id) FROM _Domains");
  uint32_t host = Key("INSERT INTO _Hosts (host_name) VALUES ('www.example.net')",
                      "SELECT MAX(host_id) FROM _Hosts");
  uint32_t seen = Key("INSERT INTO _HostsMonitored (host_name) VALUES ('cdn.example.org')",
                      "SELECT MAX(host_id) FROM _HostsMonitored");
  uint32_t net =
      Key("INSERT INTO _SubNetworks (net_addr, net_mask) VALUES ('10.0.0.0', "
          "'255.0.0.0')",
          "SELECT MAX(net_id) FROM _SubNetworks");
  uint32_t proto =
      Key("INSERT INTO _Protocols (proto_name) VALUES ('SMTP')", "SELECT MAX(id) FROM _Protocols");
  uint32_t word =
      Key("INSERT INTO _Words (word) VALUES ('casino')", "SELECT MAX(word_id) FROM _Words");
  // Two time groups: Monday and Friday mornings; Sunday evening.
  for (const char* sql :
       {"INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (5, '08:00', "
        "'12:00', 31)",
        "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (1, '08:00', "
        "'12:00', 31)",
        "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (7, '18:00', "
        "'23:00', 32)"}) {
    Run(sql);
  }
  // time is the smallest time_id, which is group 31's Friday row because it was inserted first;
  // the column still shows MON FRI.
  uint32_t time = static_cast<uint32_t>(Count("SELECT MIN(time_id) FROM _Times"));
  uint32_t sunday = static_cast<uint32_t>(Count("SELECT MAX(time_id) FROM _Times"));

  // Rows are addressed by position, and RuleAt gives the key behind a row.
  editor_->Create();  // row 0: nothing at all
  editor_->Create();  // row 1: everything
  uint32_t full = editor_->RuleAt(1);
  AddRuleObjects(&db_, full, RuleObjectKind::kProgram, {browser, mail});
  // Added in an order unlike the column's.
  AddRuleResources(&db_, full, ResourceKind::kWord, {word});
  AddRuleResources(&db_, full, ResourceKind::kTime, {time, sunday});
  AddRuleResources(&db_, full, ResourceKind::kProtocol, {proto});
  AddRuleResources(&db_, full, ResourceKind::kSubnet, {net});
  AddRuleResources(&db_, full, ResourceKind::kDetectedSite, {seen});
  AddRuleResources(&db_, full, ResourceKind::kUserSite, {host});
  AddRuleResources(&db_, full, ResourceKind::kDomain, {domain});
  AddRuleResources(&db_, full, ResourceKind::kCategory, {150});
  // Direct database calls don't update the editor, so the rows are read again.
  editor_->Refill();
  ASSERT_EQ(editor_->rows().size(), 2u);
  EXPECT_EQ(editor_->rows()[0].programs, "My computer");
  // A rule with no resources shows ANY, and a new rule grants.
  EXPECT_EQ(editor_->rows()[0].resources, "ANY");
  EXPECT_EQ(editor_->rows()[0].image, RuleImage::kGrant);
  std::set<std::string> names;
  for (const char* n : {"browser;mail", "mail;browser"}) names.insert(n);
  // The two programs may come in either order, so both joins are accepted.
  EXPECT_TRUE(names.count(editor_->rows()[1].programs)) << editor_->rows()[1].programs;
  EXPECT_EQ(editor_->rows()[1].resources,
            "games;example.com;www.example.net;cdn.example.org;10.0.0.0, 255.0.0.0;SMTP;"
            "MON FRI from 08:00 to 12:00;SUN from 18:00 to 23:00;casino");

  // 512 characters at most: of three 200-character domains the third is
  // left out, and the kinds after them still come.
  Run("DELETE FROM _RuleResources");
  // Only links are cleared; the rule stays and the word from above remains available.
  Run("DELETE FROM _RuleObjects");
  std::vector<uint32_t> long_domains;
  for (char c : {'a', 'b', 'c'}) {
    long_domains.push_back(
        Key("INSERT INTO _Domains (\"domain\") VALUES ('" + std::string(200, c) + "')",
            "SELECT MAX(domain_id) FROM _Domains"));
  }
  AddRuleResources(&db_, full, ResourceKind::kDomain, long_domains);
  AddRuleResources(&db_, full, ResourceKind::kWord, {word});
  // Worked example: 200 a's, ';' and 200 b's make 401; the c domain would need 201 more and pass
  // 512, so it is skipped, and ';casino' adds 7 for 408.
  std::string column = ResourcesColumn(ReadRuleContents(&db_, full));
  EXPECT_EQ(column.size(), 401u + 7u);
  EXPECT_EQ(column.substr(200, 1), ";");
  EXPECT_EQ(column.substr(401), ";casino");
  // A program name that fills the column alone is shown; the next is not.
  RuleContents programs;
  // 512 characters fill the column exactly, so ';x' no longer fits.
  programs.programs = {{1, std::string(512, 'p')}, {2, "x"}};
  EXPECT_EQ(ProgramsColumn(programs), std::string(512, 'p'));
}

TEST_F(RulesTest, TheListShowsTheFirst200RulesInKeyOrder) {
  // Keys given out of order: the list follows rule_id, as the service does.
  for (int i = 250; i >= 1; --i) {
    Run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (" + std::to_string(i * 2) +
        ", " + std::to_string(i % 2) + ", '')");
  }
  editor_->Refill();
  ASSERT_EQ(editor_->rows().size(), kMaxRuleRows);
  for (size_t i = 0; i < kMaxRuleRows; ++i) {
    ASSERT_EQ(editor_->rows()[i].rule_id, 2 * (i + 1));
    // Type 1 shows as deny and type 0 as grant.
    ASSERT_EQ(editor_->rows()[i].image, (i + 1) % 2 ? RuleImage::kDeny : RuleImage::kGrant);
  }
  // A drop on empty space with the list full still makes a rule of its own
  // (past the rows shown) and leaves the shown rules alone.
  uint32_t prog = AddProgram("late");
  // The drop returns -1 because the new rule falls past the rows shown.
  EXPECT_EQ(editor_->DropObjects(-1, RuleObjectKind::kProgram, {prog}), -1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _AccessRules"), 251);
  // The new rule takes key 501, one above the largest present, and holds the dropped program.
  EXPECT_EQ(Count("SELECT rule_id FROM _RuleObjects"), 501);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleObjects"), 1);
}

TEST_F(RulesTest, StateAndTypeCommandsAndTheFlag) {
  Run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'night')");
  std::string long_text(400, 'd');
  Run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (2, 0, '" + long_text + "')");
  editor_->Refill();
  // One command on rule 1, with what must hold after it: description, type, icon and messages.
  struct Step {
    const char* name;
    void (RulesEditor::*command)(int);
    int row;
    const char* descrip;  // of rule 1 afterwards
    int type;
    RuleImage image;
    std::vector<Msg> messages;
  } steps[] = {
      {"enable a rule not disabled", &RulesEditor::Enable, 0, "night", 1, RuleImage::kDeny, {}},
      {"disable", &RulesEditor::Disable, 0, "*DISABLED* night", 1, RuleImage::kDisabled, {}},
      {"disable twice", &RulesEditor::Disable, 0, "*DISABLED* night", 1, RuleImage::kDisabled, {}},
      {"grant enables", &RulesEditor::Grant, 0, "night", 0, RuleImage::kGrant, {}},
      {"disable again", &RulesEditor::Disable, 0, "*DISABLED* night", 0, RuleImage::kDisabled, {}},
      {"deny enables", &RulesEditor::Deny, 0, "night", 1, RuleImage::kDeny, {}},
      {"grant without a row: the flag only",
       &RulesEditor::Grant,
       -1,
       "night",
       1,
       RuleImage::kDeny,
       {}},
      {"disable without a row",
       &RulesEditor::Disable,
       -1,
       "night",
       1,
       RuleImage::kDeny,
       {Msg::kSelectRule}},
  };
  // Steps build on the state earlier steps leave, so their order matters; the flag is cleared
  // before each to show that every command sets it, even without a row.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    service_->ClearRulesChanged();
    ui_.messages.clear();
    (editor_.get()->*s.command)(s.row);
    EXPECT_TRUE(service_->rules_changed());
    EXPECT_EQ(ui_.messages, s.messages);
    EXPECT_EQ(One("SELECT Descrip FROM _AccessRules WHERE rule_id = 1"), s.descrip);
    EXPECT_EQ(Count("SELECT Type FROM _AccessRules WHERE rule_id = 1"), s.type);
    EXPECT_EQ(editor_->rows()[0].image, s.image);
  }
  // A description longer than the result buffers is marked and unmarked
  // whole.
  editor_->Disable(1);
  // Row 1 is rule 2: the 11-character mark on 400 characters gives 411, and Enable must restore
  // the exact text.
  EXPECT_EQ(Count("SELECT length(Descrip) FROM _AccessRules WHERE rule_id = 2"), 411);
  editor_->Enable(1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _AccessRules WHERE rule_id = 2 AND Descrip = '" +
                  long_text + "'"),
            1);

  // Create: no flag, the new granting rule is the last row.
  service_->ClearRulesChanged();
  // Create returns the new rule's row, after the two existing rules.
  EXPECT_EQ(editor_->Create(), 2);
  EXPECT_FALSE(service_->rules_changed());
  EXPECT_EQ(editor_->rows()[2].image, RuleImage::kGrant);
  EXPECT_EQ(editor_->rows()[2].resources, "ANY");

  // Delete: No keeps the rule, Yes removes it with its rows; the flag either
  // way.
  uint32_t prog = AddProgram("p");
  AddRuleObjects(&db_, 1, RuleObjectKind::kProgram, {prog});
  AddRuleResources(&db_, 1, ResourceKind::kCategory, {150});
  ui_.messages.clear();
  // Answers are used in order: No for the first Delete, Yes for the second.
  ui_.answers = {false, true};
  // Refusing still sets the flag and leaves three rows.
  EXPECT_FALSE(editor_->Delete(0));
  EXPECT_TRUE(service_->rules_changed());
  EXPECT_EQ(editor_->rows().size(), 3u);
  EXPECT_TRUE(editor_->Delete(0));
  // Both deletes asked for confirmation.
  EXPECT_EQ(ui_.messages, (std::vector<Msg>{Msg::kConfirmDeleteRule, Msg::kConfirmDeleteRule}));
  EXPECT_EQ(editor_->rows().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleObjects WHERE rule_id = 1"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = 1"), 0);
}

TEST_F(RulesTest, MovingRule7Below9ExchangesEverythingButTheKeys) {
  uint32_t a = AddProgram("a"), b = AddProgram("b");
  // Rule 7 is a disabled deny rule and rule 9 a grant with a 300-character text, so the exchange
  // moves a distinct type, text and set of links each way.
  Run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (7, 1, '*DISABLED* seven')");
  Run("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (9, 0, '" + std::string(300, 'n') +
      "')");
  AddRuleObjects(&db_, 7, RuleObjectKind::kProgram, {a});
  AddRuleObjects(&db_, 7, RuleObjectKind::kGroup, {80});
  AddRuleResources(&db_, 7, ResourceKind::kCategory, {150});
  AddRuleObjects(&db_, 9, RuleObjectKind::kProgram, {b});
  AddRuleResources(&db_, 9, ResourceKind::kWord, {4});
  AddRuleResources(&db_, 9, ResourceKind::kDomain, {5});
  // Snapshots of the links, taken before the move and compared after it.
  std::set<std::string> objects7 = Links("_RuleObjects", 7), objects9 = Links("_RuleObjects", 9);
  std::set<std::string> res7 = Links("_RuleResources", 7), res9 = Links("_RuleResources", 9);
  editor_->Refill();

  // The messages at the ends and without a row; the flag every time.
  struct Edge {
    int (RulesEditor::*command)(int);
    int row;
    Msg message;
  } edges[] = {{&RulesEditor::MoveUp, 0, Msg::kRuleAtTop},
               {&RulesEditor::MoveDown, 1, Msg::kRuleAtBottom},
               {&RulesEditor::MoveDown, -1, Msg::kSelectRule}};
  // Moving the top rule up, the bottom rule down or no row changes nothing: the row given is
  // returned, one message is shown and the flag is still set.
  for (const Edge& e : edges) {
    service_->ClearRulesChanged();
    ui_.messages.clear();
    EXPECT_EQ((editor_.get()->*e.command)(e.row), e.row);
    EXPECT_EQ(ui_.messages, std::vector<Msg>{e.message});
    EXPECT_TRUE(service_->rules_changed());
  }
  // Rule 7 is still the deny rule after those attempts.
  EXPECT_EQ(Count("SELECT Type FROM _AccessRules WHERE rule_id = 7"), 1);

  service_->ClearRulesChanged();
  // The moved rule's new row is returned.
  EXPECT_EQ(editor_->MoveDown(0), 1);
  EXPECT_TRUE(service_->rules_changed());
  // Both keys survive and no third rule appears; the exchange swaps contents, not keys.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _AccessRules WHERE rule_id IN (7, 9)"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _AccessRules"), 2);
  EXPECT_EQ(Count("SELECT Type FROM _AccessRules WHERE rule_id = 7"), 0);
  EXPECT_EQ(Count("SELECT length(Descrip) FROM _AccessRules WHERE rule_id = 7"), 300);
  EXPECT_EQ(Count("SELECT Type FROM _AccessRules WHERE rule_id = 9"), 1);
  EXPECT_EQ(One("SELECT Descrip FROM _AccessRules WHERE rule_id = 9"), "*DISABLED* seven");
  EXPECT_EQ(Links("_RuleObjects", 7), objects9);
  EXPECT_EQ(Links("_RuleObjects", 9), objects7);
  EXPECT_EQ(Links("_RuleResources", 7), res9);
  EXPECT_EQ(Links("_RuleResources", 9), res7);
  // No link is left under rule_id -1 after the exchange.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = -1"), 0);
  ASSERT_EQ(editor_->rows().size(), 2u);
  // Row 0 is still key 7 but now shows rule 9's grant, and row 1 shows the disabled mark that came
  // from rule 7.
  EXPECT_EQ(editor_->rows()[0].rule_id, 7u);
  EXPECT_EQ(editor_->rows()[0].image, RuleImage::kGrant);
  EXPECT_EQ(editor_->rows()[1].image, RuleImage::kDisabled);
  // Autocommit is back after the exchange: another connection sees a later
  // edit.
  editor_->Disable(0);
  db::ConsoleDb other;
  ASSERT_EQ(other.ConnectLocal("kestrel"), 1);
  // A second connection reads 311 characters only if the Disable after the exchange was committed.
  other.ExecuteSql("SELECT length(Descrip) FROM _AccessRules WHERE rule_id = 7", db::kFetchFirst);
  EXPECT_EQ(other.Int(1), 311);
  other.Disconnect();
  editor_->Enable(0);
  // And back up again.
  EXPECT_EQ(editor_->MoveUp(1), 0);
  // Moving back up undoes the exchange.
  EXPECT_EQ(One("SELECT Descrip FROM _AccessRules WHERE rule_id = 7"), "*DISABLED* seven");
  EXPECT_EQ(Links("_RuleResources", 7), res7);
}

TEST_F(RulesTest, DropsAddEachItemOnceAndEmptySpaceMakesAGrantingRule) {
  uint32_t prog = AddProgram("browser");
  uint32_t domain = Key("INSERT INTO _Domains (\"domain\") VALUES ('example.com')",
                        "SELECT MAX(domain_id) FROM _Domains");
  // Group 44 holds Monday to Wednesday; group 45's Saturday row must not follow it into the rule.
  for (int day : {1, 2, 3}) {
    Run("INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (" +
        std::to_string(day) + ", '09:00', '17:00', 44)");
  }
  Run("INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (6, '09:00', "
      "'17:00', 45)");
  uint32_t tuesday = static_cast<uint32_t>(
      Count("SELECT time_id FROM _Times WHERE group_id = 44 AND dayofweek = 2"));

  // On empty space: a new granting rule with just the domain; no flag.
  EXPECT_EQ(editor_->DropResources(-1, ResourceKind::kDomain, {domain}), 0);
  // Row -1 was empty space: a new rule is made and its row 0 returned, and making a rule doesn't
  // set the flag.
  EXPECT_FALSE(service_->rules_changed());
  ASSERT_EQ(editor_->rows().size(), 1u);
  uint32_t rule = editor_->RuleAt(0);
  EXPECT_EQ(Count("SELECT Type FROM _AccessRules WHERE rule_id = " + std::to_string(rule)), 0);
  EXPECT_EQ(editor_->rows()[0].image, RuleImage::kGrant);
  EXPECT_EQ(editor_->rows()[0].resources, "example.com");
  EXPECT_EQ(editor_->rows()[0].programs, "My computer");
  // Type 1 marks a domain link.
  EXPECT_EQ(Links("_RuleResources", rule), std::set<std::string>{"1:" + std::to_string(domain)});
  EXPECT_TRUE(Links("_RuleObjects", rule).empty());

  // Twice on the rule: once in it.
  for (int i = 0; i < 2; ++i) {
    // The second pass drops the same items again and must add nothing.
    EXPECT_EQ(editor_->DropObjects(0, RuleObjectKind::kProgram, {prog, prog}), 0);
    EXPECT_EQ(editor_->DropResources(0, ResourceKind::kDomain, {domain}), 0);
    // Any row of a time group brings the whole group, once.
    EXPECT_EQ(editor_->DropResources(0, ResourceKind::kTime, {tuesday}), 0);
    EXPECT_EQ(editor_->DropObjects(0, RuleObjectKind::kGroup, {80}), 0);
  }
  // One program, one group 80 object, one domain link and the three rows of group 44.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleObjects WHERE type = 1"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleObjects WHERE type = 2 AND object_id = 80"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 1"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 6"), 3);
  EXPECT_EQ(editor_->rows().size(), 1u);
  EXPECT_EQ(editor_->rows()[0].programs, "browser");
  EXPECT_EQ(editor_->rows()[0].resources, "example.com;MON TUE WED from 09:00 to 17:00");
  // Adding to an existing rule by a drop leaves the flag unset.
  EXPECT_FALSE(service_->rules_changed());

  // The properties' removals: the time group as a whole, the program; the
  // domain stays.
  RuleContents shown = ReadRuleContents(&db_, rule);
  // The properties list a time group once, keyed by its group_id 44.
  ASSERT_EQ(shown.of(ResourceKind::kTime).size(), 1u);
  EXPECT_EQ(shown.of(ResourceKind::kTime)[0].id, 44u);
  RuleContents removed;
  removed.of(ResourceKind::kTime) = shown.of(ResourceKind::kTime);
  removed.programs = shown.programs;
  // Removing the group drops all its rows; the domain was not in the removal, so its link stays.
  RemoveRuleItems(&db_, rule, removed);
  EXPECT_EQ(Links("_RuleResources", rule), std::set<std::string>{"1:" + std::to_string(domain)});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM _RuleObjects WHERE type = 1"), 0);
}

// The service started from the tests' instance answers Block by the rules
// the editor made once they are applied.
TEST_F(RulesTest, TheServiceFollowsARuleMadeInTheEditorAfterTheApply) {
  // This instance runs the service program, so Prepare is repeated after the default SetUp.
  Prepare(KESTRELSVC);
  AddProgram("browser");
  // A rule present at start tells when the service has loaded its rules.
  uint32_t ready = Key("INSERT INTO _Hosts (host_name) VALUES ('ready.test')",
                       "SELECT MAX(host_id) FROM _Hosts");
  uint32_t bad =
      Key("INSERT INTO _Hosts (host_name) VALUES ('bad.test')", "SELECT MAX(host_id) FROM _Hosts");
  // ready.test is denied before the service starts, so once Block refuses it the rules are known
  // to be loaded; DropResources returns the new rule's row, which Deny turns into a denying rule.
  editor_->Deny(editor_->DropResources(-1, ResourceKind::kUserSite, {ready}));
  ASSERT_TRUE(instance_->StartService());
  ASSERT_EQ(service_->ConnectService(), 0);
  std::unique_ptr<com::RemoteObject> obj;
  std::string error;
  ASSERT_EQ(com::CreateRemoteInstance(kLocalServer, service::kClsidMiniDcom, service::IDoubleDesc(),
                                      root_, &obj, &error),
            com::S_OK)
      << error;
  // Block gets the host, port 80 and two empty strings; the asserts here take 666 as blocked and
  // S_OK as allowed.
  auto block = [&obj](const char* host) {
    com::Args args = {com::Value::Str(host), com::Value::Str("80"), com::Value::Str(""),
                      com::Value::Str("")};
    return obj->Call("Block", args);
  };
  com::HRESULT hr = com::S_OK;
  // Polls up to 300 times, 50 ms apart, until the service blocks ready.test.
  for (int i = 0; i < 300 && hr != 666; ++i) {
    hr = block("ready.test");
    if (hr != 666) platform::SleepMs(50);
  }
  ASSERT_EQ(hr, 666) << "the rules were never loaded";
  EXPECT_EQ(block("bad.test"), com::S_OK);

  // Dropped on empty space, denied: the flag is set, and the announced apply
  // clears it, reloads and says so.
  int row = editor_->DropResources(-1, ResourceKind::kUserSite, {bad});
  // Row 1, since the ready rule holds row 0.
  ASSERT_EQ(row, 1);
  editor_->Deny(row);
  EXPECT_TRUE(service_->rules_changed());
  // The database has the rule, but the service follows it only after Apply.
  EXPECT_EQ(block("bad.test"), com::S_OK) << "not applied yet";
  ui_.messages.clear();
  // Apply(true) announces the result; the flag clears and the service reloads.
  editor_->Apply(true);
  EXPECT_FALSE(service_->rules_changed());
  EXPECT_EQ(ui_.messages, std::vector<Msg>{Msg::kPolicyAccepted});
  EXPECT_EQ(block("bad.test"), 666);
  EXPECT_EQ(block("good.test"), com::S_OK);

  // Disabled and applied silently: the host passes again.
  editor_->Disable(row);
  ui_.messages.clear();
  // After the Disable, a silent Apply(false) lets bad.test through while the ready rule still
  // blocks.
  editor_->Apply(false);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(block("bad.test"), com::S_OK);
  EXPECT_EQ(block("ready.test"), 666);
  // The remote object goes before the service connection is released.
  obj.reset();
  service_->Release();
}

}  // namespace
}  // namespace kestrel::console
