/*
 * Loads programs, the enabled deny rules with their resources and objects, and the host, domain
 * and category names into maps. Why then explains each refused visit. It checks the program's own
 * block first, then walks the deny rules in rule_id order and returns the first rule that applies
 * to the program and whose resources name the visit. Load must run before Why, which only reads
 * the loaded state.
 */
#include "tools/report/refusal_reasons.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "database/odbc_util.h"
#include "tools/report/report_data.h"

namespace kestrel::report {
namespace {

// Runs one SELECT and calls row() for each fetched row. On failure *error names the statement and
// the driver's message with trailing newlines and spaces trimmed. The cursor is closed in both
// cases so the next statement can run.
template <typename Row>
bool ForEach(db::ConsoleDb* db, const char* sql, std::string* error, Row row) {
  if (db->ExecuteSql(sql, db::kFetchOpen) != SQL_SUCCESS) {
    *error = std::string("cannot read the database (") + sql +
             "): " + db::Diagnostics(SQL_HANDLE_STMT, db->handle());
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    db->CloseCursor();
    return false;
  }
  while (db::Succeeded(db->Fetch())) row();
  db->CloseCursor();
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name matches a rule's host or domain when it is the same name or lies
// under it ("a.example.test" under "example.test").
bool Under(const std::string& host, std::string name) {
  std::string h = Lower(host);
  name = Lower(name);
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Leading dots were dropped, so ".example.test" matches like "example.test"; a name made only of
  // dots matches nothing.
  if (name.empty()) return false;
  if (h == name) return true;
  // A suffix match also needs a dot before it: "shop.example.test" lies under "example.test", but
  // "myexample.test" does not.
  return h.size() > name.size() && h.compare(h.size() - name.size(), name.size(), name) == 0 &&
         h[h.size() - name.size() - 1] == '.';
}

constexpr char kDisabled[] = "*DISABLED* ";

}  // namespace

bool RefusalReasons::Load(db::ConsoleDb* db, std::string* error) {
  std::map<int, size_t> by_id;
  // The && chain stops at the first statement that fails and keeps whatever the earlier statements
  // loaded.
  return ForEach(db, "SELECT user_id, group_id, blocked, blockreason FROM users", error,
                 [&] {
                   programs_[db->Int(1)] = {db->Int(2), db->Int(3), db->Int(4)};
                 }) &&
         ForEach(db, "SELECT rule_id, Type, Descrip FROM _AccessRules ORDER BY rule_id", error,
                 [&] {
                   // Only Type 1 rows are kept as deny rules, and a description starting with the
                   // disabled marker drops the rule.
                   if (db->Int(2) != 1) return;
                   if (std::strncmp(db->col(3), kDisabled, sizeof kDisabled - 1) == 0) return;
                   // by_id maps rule_id to its index so that resource and object rows attach to
                   // their rule; rows of skipped rules find no entry and are ignored.
                   by_id[db->Int(1)] = deny_rules_.size();
                   deny_rules_.push_back({db->Int(1), {}, {}});
                 }) &&
         ForEach(db, "SELECT rule_id, resource_id, type FROM _RuleResources", error,
                 [&] {
                   auto it = by_id.find(db->Int(1));
                   if (it != by_id.end()) {
                     deny_rules_[it->second].resources.push_back({db->Int(3), db->Int(2)});
                   }
                 }) &&
         ForEach(db, "SELECT rule_id, object_id, type FROM _RuleObjects", error,
                 [&] {
                   auto it = by_id.find(db->Int(1));
                   if (it != by_id.end()) {
                     deny_rules_[it->second].objects.push_back({db->Int(3), db->Int(2)});
                   }
                 }) &&
         ForEach(db, "SELECT host_id, host_name FROM _Hosts", error,
                 [&] { hosts_[db->Int(1)] = db->col(2); }) &&
         ForEach(db, "SELECT domain_id, \"domain\" FROM _Domains", error,
                 [&] { domains_[db->Int(1)] = db->col(2); }) &&
         ForEach(db, "SELECT cat_id, cat_name FROM _Categories", error,
                 [&] { categories_[db->Int(1)] = db->col(2); });
}

bool RefusalReasons::Applies(const Rule& rule, int user_id) const {
  // A rule that names no program and no group applies to every program.
  if (rule.objects.empty()) return true;
  auto p = programs_.find(user_id);
  int group_id = p == programs_.end() ? -1 : p->second.group_id;
  return std::any_of(rule.objects.begin(), rule.objects.end(), [&](const Resource& o) {
    return (o.type == 1 && o.id == user_id) || (o.type == 2 && o.id == group_id);
  });
}

std::string RefusalReasons::Match(const Rule& rule, const std::string& host, int host_id,
                                  int catid) const {
  for (const Resource& r : rule.resources) {
    switch (r.type) {
      // Domain (1) and host (2) resources match by name when the visit's host equals or lies under
      // the stored name; type 3 matches the visit's host row id.
      case 1: {
        auto d = domains_.find(r.id);
        if (d != domains_.end() && Under(host, d->second)) return "domain " + d->second;
        break;
      }
      case 2: {
        auto h = hosts_.find(r.id);
        if (h != hosts_.end() && Under(host, h->second)) return "host " + h->second;
        break;
      }
      case 3:
        if (r.id == host_id) return "host " + host;
        break;
      case 8:
        // Category 0 never matches. The text is "category NAME (ID)", or only the id, as in
        // "category 12", when the category has no name.
        if (r.id == catid && catid != 0) {
          auto c = categories_.find(catid);
          return "category " + (c != categories_.end() && !c->second.empty()
                                    ? c->second + " (" + std::to_string(catid) + ")"
                                    : std::to_string(catid));
        }
        break;
      default:
        break;
    }
  }
  return "";
}

std::string RefusalReasons::Why(int user_id, const std::string& host, int host_id,
                                int catid) const {
  auto p = programs_.find(user_id);
  if (p != programs_.end() && p->second.blocked != 0) {
    // A blocked program is explained by its block alone, and no rule is checked.
    return "program blocked: " + BlockReasonText(p->second.blockreason);
  }
  const Rule* only = nullptr;
  int applying = 0;
  for (const Rule& rule : deny_rules_) {
    if (!Applies(rule, user_id)) continue;
    ++applying;
    only = &rule;
    std::string what = Match(rule, host, host_id, catid);
    // The first matching rule wins, giving text such as "rule 7: domain example.test".
    if (!what.empty()) return "rule " + std::to_string(rule.rule_id) + ": " + what;
  }
  // The loop ended without a match, so applying counts every rule that applies to the program;
  // with none or several of them the text stays generic.
  if (applying == 1) return "rule " + std::to_string(only->rule_id);
  return "a deny rule";
}

}  // namespace kestrel::report
