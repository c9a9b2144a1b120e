/*
 * Builds the rules list rows and the full contents of one rule from the console database.
 * ReadRuleList fetches every rule's key, type and description first and closes that cursor before
 * running ReadRuleContents for each row, because each item statement binds parameter 1 and opens
 * its own cursor on the same connection. The items are gathered as programs, then each resource
 * kind in kColumnKindOrder, with time intervals merged into one item per group; ProgramsColumn and
 * ResourcesColumn then join them into the two bounded text columns.
 */
#include "console/core/rule_list.h"

#include <cstdlib>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

constexpr char kSelectRules[] = "SELECT rule_id, type, descrip FROM _AccessRules ORDER BY rule_id";
constexpr char kSelectPrograms[] =
    "SELECT Users.fullname, Users.user_id FROM Users, _RuleObjects WHERE object_id = "
    "Users.user_id and type = 1 and rule_id = (?)";
constexpr char kSelectTimes[] =
    "SELECT dayofweek, starttime, stoptime, time_id, group_id FROM _Times, _RuleResources WHERE "
    "type = 6 and rule_id = (?) and Resource_id = time_id ORDER BY group_id, dayofweek ASC";

// The statement of a kind's items, text in column 1 (and 2 for subnets), key
// in the last; the rule's key bound as parameter 1.
const char* ResourceStatement(ResourceKind kind) {
  // Each statement puts the item text first and the key last, the layout ReadItems expects; kTime
  // has no statement because ReadRuleContents sends time intervals to ReadTimeGroups, so the null
  // is never executed.
  switch (kind) {
    case ResourceKind::kCategory:
      return "SELECT cat_name, cat_id FROM _Categories, _RuleResources WHERE type = 8 and "
             "rule_id = (?) and Resource_id = cat_id";
    case ResourceKind::kDomain:
      return "SELECT \"domain\", domain_id FROM _Domains, _RuleResources WHERE type = 1 and "
             "rule_id = (?) and Resource_id = domain_id";
    case ResourceKind::kUserSite:
      return "SELECT host_name, host_id FROM _Hosts, _RuleResources WHERE type = 2 and rule_id "
             "= (?) and Resource_id = host_id";
    case ResourceKind::kDetectedSite:
      return "SELECT host_name, host_id FROM _HostsMonitored, _RuleResources WHERE type = 3 and "
             "rule_id = (?) and Resource_id = host_id";
    case ResourceKind::kSubnet:
      return "SELECT net_addr, net_mask, net_id FROM _SubNetworks, _RuleResources WHERE type = 4 "
             "and rule_id = (?) and Resource_id = net_id";
    case ResourceKind::kProtocol:
      return "SELECT proto_name, id FROM _Protocols, _RuleResources WHERE type = 5 and rule_id = "
             "(?) and Resource_id = id";
    case ResourceKind::kWord:
      return "SELECT word, word_id FROM _Words, _RuleResources WHERE type = 7 and rule_id = (?) "
             "and Resource_id = word_id";
    case ResourceKind::kTime:
      break;
  }
  return nullptr;
}

// Parses a key column as decimal; text that does not start with digits gives 0.
uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

void ReadItems(db::ConsoleDb* db, const char* sql, uint32_t rule_id, bool two_texts,
               std::vector<RuleItem>* out) {
  db->BindInteger(1, rule_id);
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      if (two_texts) {
        out->push_back({Id(db->col(3)), std::string(db->col(1)) + ", " + db->col(2)});
      } else {
        out->push_back({Id(db->col(2)), db->col(1)});
      }
    }
  }
  db->CloseCursor();
}

// One item per time group, in the statement's order.
void ReadTimeGroups(db::ConsoleDb* db, uint32_t rule_id, std::vector<RuleItem>* out) {
  // Rows arrive sorted by group_id, so one pass suffices: the first row or a change of group
  // flushes the rows gathered so far as one item. Rows of groups 4, 4, 7 give two items, group 4
  // with two rows and group 7 with one. The flush after the loop emits the last group; with no
  // rows nothing is added.
  std::vector<TimeRow> group;
  uint32_t group_id = 0;
  auto flush = [&] {
    if (!group.empty()) out->push_back({group_id, TimeGroupText(group)});
    group.clear();
  };
  db->BindInteger(1, rule_id);
  if (db::Succeeded(db->ExecuteSql(kSelectTimes, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      uint32_t g = Id(db->col(5));
      if (group.empty() || g != group_id) {
        flush();
        group_id = g;
      }
      group.push_back({db->Int(1), db->col(2), db->col(3)});
    }
  }
  db->CloseCursor();
  flush();
}

// Appends the items to text, ';' between items, up to the column's bound:
// an item that would pass it ends the kind.
void AppendItems(const std::vector<RuleItem>& items, std::string* text) {
  for (const RuleItem& item : items) {
    // The ';' is counted only when text already holds something. With 510 characters and a
    // 3-character item, 510 + 1 + 3 = 514 exceeds 512, so this item and the rest of its kind are
    // dropped; ResourcesColumn still tries the next kind, whose shorter items may fit.
    size_t grown = text->size() + (text->empty() ? 0 : 1) + item.text.size();
    if (grown > kMaxRuleColumnText) return;
    if (!text->empty()) *text += ';';
    *text += item.text;
  }
}

}  // namespace

// A description shorter than the mark compares fewer characters and so never counts as disabled.
bool IsDisabledText(const std::string& descrip) {
  return descrip.compare(0, kDisabledMarkLength, kDisabledMark) == 0;
}

RuleImage ImageOf(int type, const std::string& descrip) {
  // The disabled mark wins over the type; type 1 shows as deny and any other type as grant.
  if (IsDisabledText(descrip)) return RuleImage::kDisabled;
  return type == 1 ? RuleImage::kDeny : RuleImage::kGrant;
}

RuleContents ReadRuleContents(db::ConsoleDb* db, uint32_t rule_id) {
  RuleContents c;
  ReadItems(db, kSelectPrograms, rule_id, false, &c.programs);
  for (ResourceKind kind : kColumnKindOrder) {
    if (kind == ResourceKind::kTime) {
      ReadTimeGroups(db, rule_id, &c.of(kind));
    } else {
      ReadItems(db, ResourceStatement(kind), rule_id, kind == ResourceKind::kSubnet, &c.of(kind));
    }
  }
  return c;
}

std::string ProgramsColumn(const RuleContents& contents) {
  std::string text;
  AppendItems(contents.programs, &text);
  // The placeholder depends on whether there are programs at all, not on whether any of them fit
  // within the bound.
  return contents.programs.empty() ? "My computer" : text;
}

std::string ResourcesColumn(const RuleContents& contents) {
  std::string text;
  bool any = false;
  for (ResourceKind kind : kColumnKindOrder) {
    // any follows the items themselves, so "ANY" appears only for a rule with no resources of any
    // kind.
    any = any || !contents.of(kind).empty();
    AppendItems(contents.of(kind), &text);
  }
  return any ? text : "ANY";
}

std::vector<RuleRow> ReadRuleList(db::ConsoleDb* db) {
  std::vector<RuleRow> rows;
  if (db::Succeeded(db->ExecuteSql(kSelectRules, db::kFetchOpen))) {
    // The row limit is tested before Fetch, so no row past kMaxRuleRows is fetched.
    while (rows.size() < kMaxRuleRows && db::Succeeded(db->Fetch())) {
      RuleRow r;
      r.rule_id = Id(db->col(1));
      r.type = db->Int(2);
      r.descrip = db->col(3);
      r.image = ImageOf(r.type, r.descrip);
      rows.push_back(std::move(r));
    }
  }
  db->CloseCursor();
  for (RuleRow& r : rows) {
    RuleContents c = ReadRuleContents(db, r.rule_id);
    r.programs = ProgramsColumn(c);
    r.resources = ResourcesColumn(c);
  }
  return rows;
}

}  // namespace kestrel::console
