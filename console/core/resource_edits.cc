/*
 * Saves, reads and deletes the resources that filter rules point at: domains, user sites with
 * their addresses, protocols with their ports, words, subnets, weekly time intervals and site
 * categories. Every statement binds its parameters by position on the shared ConsoleDb just before
 * it runs. Cursor reads close the cursor afterwards so the next statement starts clean. Several
 * saves check the input first and return a Msg when they refuse it. Otherwise they insert a new
 * row (id 0) or update the given one, and write the stored key through stored_id. Rule links live
 * in _RuleResources with a type number per kind, and DeleteResource and the time edits remove or
 * copy them along with the rows.
 */
#include "console/core/resource_edits.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

// Converts text to a key; empty or non-numeric text gives 0.
uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// Every key the statement (with its parameters bound) returns in column 1.
std::vector<uint32_t> ReadKeys(db::ConsoleDb* db, const char* sql) {
  std::vector<uint32_t> keys;
  // Callers bind the parameters before calling. A failed query gives no keys, and the cursor is
  // closed either way.
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) keys.push_back(Id(db->col(1)));
  }
  db->CloseCursor();
  return keys;
}

// True when a row other than id holds the name (bound as parameter 1).
bool NameTakenByAnother(db::ConsoleDb* db, const char* select, const std::string& name,
                        uint32_t id) {
  // Example: renaming row 7 to a name that only row 7 holds returns false. A new row (id 0) is
  // refused by any match at all.
  db->BindText(1, name);
  for (uint32_t k : ReadKeys(db, select)) {
    if (k != id) return true;
  }
  return false;
}

// Inserts or updates a row named by one text column and answers its key.
// The insert's key is read back by the name; the update binds the name and
// the key.
uint32_t StoreName(db::ConsoleDb* db, uint32_t id, const std::string& name, const char* insert,
                   const char* update, const char* select) {
  db->BindText(1, name);
  if (id == 0) {
    // The insert does not return the new key, so it is read back by the name, taking the last
    // matching row.
    db->ExecuteSql(insert, db::kFetchLast);
    db->BindText(1, name);
    db->ExecuteSql(select, db::kFetchLast);
    return Id(db->col(1));
  }
  // The name stays bound as parameter 1. Each update statement takes the name first and the key
  // second.
  db->BindInteger(2, id);
  db->ExecuteSql(update, db::kFetchLast);
  return id;
}

std::string ReadText(db::ConsoleDb* db, const char* sql, uint32_t id) {
  db->BindInteger(1, id);
  // An empty string stands for a failed or empty read.
  if (!db::Succeeded(db->ExecuteSql(sql, db::kFetchFirst))) return {};
  return db->col(1);
}

void RunWithKey(db::ConsoleDb* db, const char* sql, uint32_t key) {
  db->BindInteger(1, key);
  db->ExecuteSql(sql, db::kFetchLast);
}

constexpr char kSelectDomainId[] = "SELECT domain_id FROM _Domains WHERE \"domain\" = (?)";
constexpr char kInsertDomain[] = "INSERT INTO _Domains (\"domain\") VALUES (?)";
constexpr char kUpdateDomain[] = "UPDATE _Domains SET \"domain\" = ? WHERE domain_id =?";
constexpr char kSelectHostId[] = "SELECT host_id FROM _Hosts WHERE host_name = (?)";
constexpr char kInsertHost[] = "INSERT INTO _Hosts (host_name) VALUES (?)";
constexpr char kUpdateHost[] = "UPDATE _Hosts SET host_name = ? WHERE host_id = ?";
constexpr char kDeleteHostAddresses[] =
    "DELETE FROM _HostAddresses WHERE hostid = ? and host_type = 1";
constexpr char kInsertHostAddress[] =
    "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) VALUES (?, ?, 1)";
constexpr char kSelectProtocolId[] = "SELECT id FROM _Protocols WHERE proto_name = (?)";
constexpr char kInsertProtocol[] = "INSERT INTO _Protocols (proto_name) VALUES (?)";
constexpr char kUpdateProtocol[] = "UPDATE _Protocols SET proto_name = ? WHERE id =?";
constexpr char kDeletePorts[] = "DELETE FROM _Ports WHERE proto_id = ?";
constexpr char kInsertPort[] = "INSERT INTO _Ports (proto_id, port_number) VALUES (?, ?)";
constexpr char kSelectWordId[] = "SELECT word_id FROM _Words WHERE word = (?)";
constexpr char kInsertWord[] = "INSERT INTO _Words (word) VALUES (?)";
constexpr char kUpdateWord[] = "UPDATE _Words SET word = ? WHERE word_id =?";
constexpr char kSelectSubnetId[] =
    "SELECT net_id FROM _SubNetworks WHERE net_addr = ? AND net_mask = ?";
constexpr char kInsertSubnet[] = "INSERT INTO _SubNetworks (net_addr, net_mask) VALUES (?, ?)";
constexpr char kUpdateSubnet[] = "UPDATE _SubNetworks SET net_addr=?, net_mask=? WHERE net_id =?";

constexpr char kSelectMaxTimeGroup[] = "SELECT MAX(group_id) FROM _Times";
constexpr const char* kInsertTimeDay[] = {
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (1,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (2,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (3,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (4,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (5,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (6,?,?,?)",
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (7,?,?,?)",
};
constexpr char kSelectTimeGroupRows[] =
    "SELECT dayofweek, starttime, stoptime, time_id FROM _Times WHERE group_id = (?)";
constexpr char kUpdateTime[] = "UPDATE _Times SET starttime=?, stoptime=? WHERE time_id =?";
constexpr char kInsertTime[] =
    "INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (?,?,?,?)";
constexpr char kSelectTimeId[] =
    "SELECT time_id FROM _Times WHERE dayofweek=? AND starttime=? AND stoptime=? AND group_id=?";
constexpr char kSelectTimeRules[] =
    "SELECT rule_id FROM _RuleResources WHERE resource_id = ? and type = 6";
constexpr char kInsertTimeRule[] =
    "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (?, ?, 6)";
constexpr char kDeleteTime[] = "DELETE FROM _Times WHERE time_id =?";
constexpr char kDeleteTimeRules[] = "DELETE FROM _RuleResources WHERE resource_id = ? and type = 6";
constexpr char kSelectTimeGroup[] = "SELECT group_id FROM _Times WHERE time_id = (?)";
constexpr char kSelectGroupTimeIds[] = "SELECT time_id FROM _Times WHERE group_id = (?)";

constexpr char kSelectTopCategory[] = "SELECT cat_id FROM _Categories ORDER BY cat_id DESC";
constexpr char kInsertCategory[] = "INSERT INTO _Categories (cat_id, cat_name) VALUES (?, ?)";
constexpr char kUpdateCategory[] = "UPDATE _Categories SET cat_name = (?) WHERE cat_id = (?)";
constexpr char kDeleteCategorySites[] = "DELETE FROM _CategorySites WHERE cat_id = (?)";
constexpr char kInsertCategorySite[] =
    "INSERT INTO _CategorySites (cat_id, site_name, site_ip) VALUES (?, ?, ?)";
constexpr char kSelectCategorySites[] =
    "SELECT site_name, site_ip FROM _CategorySites WHERE cat_id = (?)";
constexpr char kSelectCategoryName[] = "SELECT cat_name FROM _Categories WHERE cat_id = (?)";
constexpr uint32_t kFirstOwnCategory = 101;

// Categorised means cat_id 1 to 99 or above 100. Both 0 and 100 count as uncategorised in the next
// statement and are left out of the choices.
constexpr char kSelectCategorised[] =
    "SELECT site_name, cat_id FROM _CategorySites WHERE (cat_id >0 AND cat_id <100) OR cat_id "
    ">100";
constexpr char kSelectUncategorised[] =
    "SELECT site_name, cat_id FROM _CategorySites WHERE cat_id = 0 OR cat_id = 100 ORDER BY "
    "site_name ASC";
constexpr char kSelectCategoryChoices[] =
    "SELECT cat_name, cat_id FROM _Categories WHERE cat_id>0 and cat_id <> 100 ORDER BY cat_name "
    "ASC";
constexpr char kAddCategorySite[] = "INSERT INTO _CategorySites (cat_id, site_name) VALUES (?, ?)";
constexpr char kDeleteCategorySite[] =
    "DELETE FROM _CategorySites WHERE cat_id = ? AND site_name = ?";
constexpr char kSetSiteCategory[] = "UPDATE _CategorySites SET cat_id = ? WHERE site_name = ?";

}  // namespace

std::optional<Msg> SaveDomain(db::ConsoleDb* db, uint32_t id, const std::string& name,
                              uint32_t* stored_id) {
  // The checks run in order: an empty name first, then a name another domain already has. Nothing
  // is written when either check fails.
  if (name.empty()) return Msg::kEnterDomain;
  if (NameTakenByAnother(db, kSelectDomainId, name, id)) return Msg::kDuplicateDomain;
  *stored_id = StoreName(db, id, name, kInsertDomain, kUpdateDomain, kSelectDomainId);
  return std::nullopt;
}

// Stores the word as given and always returns no message. No empty or duplicate check runs here.
std::optional<Msg> SaveWord(db::ConsoleDb* db, uint32_t id, const std::string& word,
                            uint32_t* stored_id) {
  *stored_id = StoreName(db, id, word, kInsertWord, kUpdateWord, kSelectWordId);
  return std::nullopt;
}

std::optional<Msg> SaveSite(db::ConsoleDb* db, uint32_t id, const std::string& name,
                            const std::vector<std::string>& addresses, uint32_t* stored_id) {
  if (name.empty()) return Msg::kEnterHost;
  if (NameTakenByAnother(db, kSelectHostId, name, id)) return Msg::kDuplicateHost;
  uint32_t key = StoreName(db, id, name, kInsertHost, kUpdateHost, kSelectHostId);
  *stored_id = key;
  // A key of 0 means the new host could not be read back, so no addresses are written.
  if (key == 0) return std::nullopt;
  // Only user-entered addresses (host_type 1) are replaced. Detected ones (host_type 0) are left
  // as they are.
  RunWithKey(db, kDeleteHostAddresses, key);
  for (const std::string& a : addresses) {
    db->BindInteger(1, key);
    db->BindText(2, a);
    db->ExecuteSql(kInsertHostAddress, db::kFetchLast);
  }
  return std::nullopt;
}

// host_type 0 selects detected addresses; any other value selects user-entered ones.
std::vector<std::string> ReadSiteAddresses(db::ConsoleDb* db, uint32_t host_id, int host_type) {
  static constexpr char kDetected[] =
      "SELECT ip_addr FROM _HostAddresses WHERE hostid = (?) and host_type = 0";
  static constexpr char kUser[] =
      "SELECT ip_addr FROM _HostAddresses WHERE hostid = (?) and host_type = 1";
  std::vector<std::string> out;
  db->BindInteger(1, host_id);
  if (db::Succeeded(db->ExecuteSql(host_type == 0 ? kDetected : kUser, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) out.push_back(db->col(1));
  }
  db->CloseCursor();
  return out;
}

// Detected sites are named in _HostsMonitored and user sites in _Hosts. The result is an empty
// string when there is no row.
std::string ReadSiteName(db::ConsoleDb* db, uint32_t host_id, bool detected) {
  return ReadText(db,
                  detected ? "SELECT host_name FROM _HostsMonitored WHERE host_id = (?)"
                           : "SELECT host_name FROM _Hosts WHERE host_id = (?)",
                  host_id);
}

std::optional<Msg> SaveProtocol(db::ConsoleDb* db, uint32_t id, const std::string& name,
                                const std::vector<int>& ports, uint32_t* stored_id) {
  if (name.empty()) return Msg::kEnterProtocol;
  if (NameTakenByAnother(db, kSelectProtocolId, name, id)) return Msg::kDuplicateProtocol;
  // A protocol needs at least one port. This check comes after the name checks, so an empty name
  // is reported first.
  if (ports.empty()) return Msg::kAddProtocolPort;
  uint32_t key = StoreName(db, id, name, kInsertProtocol, kUpdateProtocol, kSelectProtocolId);
  *stored_id = key;
  if (key == 0) return std::nullopt;
  // A new protocol has no ports to clear, so the delete runs only on an update. The port list is
  // then written whole.
  if (id != 0) RunWithKey(db, kDeletePorts, key);
  for (int port : ports) {
    db->BindInteger(1, key);
    db->BindInteger(2, static_cast<uint32_t>(port));
    db->ExecuteSql(kInsertPort, db::kFetchLast);
  }
  return std::nullopt;
}

std::vector<int> ReadProtocolPorts(db::ConsoleDb* db, uint32_t id) {
  std::vector<int> ports;
  db->BindInteger(1, id);
  for (uint32_t p : ReadKeys(db, "SELECT port_number FROM _Ports WHERE proto_id = (?)")) {
    ports.push_back(static_cast<int>(p));
  }
  return ports;
}

std::string ReadProtocolName(db::ConsoleDb* db, uint32_t id) {
  return ReadText(db, "SELECT proto_name FROM _Protocols WHERE id = (?)", id);
}

// Refused when another subnet has the same address and mask pair. Neither text is checked for
// emptiness or form here.
std::optional<Msg> SaveSubnet(db::ConsoleDb* db, uint32_t id, const std::string& address,
                              const std::string& mask, uint32_t* stored_id) {
  db->BindText(1, address);
  db->BindText(2, mask);
  for (uint32_t k : ReadKeys(db, kSelectSubnetId)) {
    if (k != id) return Msg::kDuplicateSubnet;
  }
  // The parameters are bound again for the write that follows. The update adds the key as
  // parameter 3.
  db->BindText(1, address);
  db->BindText(2, mask);
  if (id == 0) {
    db->ExecuteSql(kInsertSubnet, db::kFetchLast);
    db->BindText(1, address);
    db->BindText(2, mask);
    db->ExecuteSql(kSelectSubnetId, db::kFetchLast);
    *stored_id = Id(db->col(1));
  } else {
    db->BindInteger(3, id);
    db->ExecuteSql(kUpdateSubnet, db::kFetchLast);
    *stored_id = id;
  }
  return std::nullopt;
}

// On false, address and mask are left unchanged.
bool ReadSubnet(db::ConsoleDb* db, uint32_t id, std::string* address, std::string* mask) {
  db->BindInteger(1, id);
  if (!db::Succeeded(db->ExecuteSql(
          "SELECT net_addr, net_mask FROM _SubNetworks WHERE net_id = (?)", db::kFetchFirst))) {
    return false;
  }
  *address = db->col(1);
  *mask = db->col(2);
  return true;
}

std::string ReadDomainName(db::ConsoleDb* db, uint32_t id) {
  return ReadText(db, "SELECT \"domain\" FROM _Domains WHERE domain_id = (?)", id);
}

std::string ReadWord(db::ConsoleDb* db, uint32_t id) {
  return ReadText(db, "SELECT word FROM _Words WHERE word_id = (?)", id);
}

// One interval is a group of _Times rows, one per ticked weekday, sharing group_id, start and
// stop. Rules link to each row separately, which is why a new day's row is given the group's
// rules.
void SaveTimeInterval(db::ConsoleDb* db, uint32_t group, const TimeInterval& interval,
                      uint32_t* stored_group) {
  if (group == 0) {
    db->ExecuteSql(kSelectMaxTimeGroup, db::kFetchFirst);
    // A new group takes the highest group_id plus 1. When Id reads the MAX result as 0, the first
    // group is 1.
    group = Id(db->col(1)) + 1;
    for (int day = 0; day < 7; ++day) {
      // Bit 0 of days is dayofweek 1, so kInsertTimeDay[day] is that day's insert. Example: days 5
      // (bits 0 and 2) inserts dayofweek 1 and 3.
      if ((interval.days & (1u << day)) == 0) continue;
      db->BindText(1, interval.start);
      db->BindText(2, interval.stop);
      db->BindInteger(3, group);
      db->ExecuteSql(kInsertTimeDay[day], db::kFetchLast);
    }
    *stored_group = group;
    return;
  }
  *stored_group = group;
  // Indexed by dayofweek 1 to 7, with [0] unused. If a day has two rows, the one fetched later is
  // kept, while every row's key still goes into group_rows for the rule scan.
  uint32_t row_of_day[8] = {};
  std::vector<uint32_t> group_rows;
  db->BindInteger(1, group);
  if (db::Succeeded(db->ExecuteSql(kSelectTimeGroupRows, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      int day = db->Int(1);
      uint32_t key = Id(db->col(4));
      group_rows.push_back(key);
      if (day >= 1 && day <= 7) row_of_day[day] = key;
    }
  }
  db->CloseCursor();
  // The rules that hold the group, read before any row changes: a day
  // unticked first would otherwise take the group's first row, and with it
  // the rules, away from a day added after it.
  std::set<uint32_t> rules;
  for (uint32_t key : group_rows) {
    db->BindInteger(1, key);
    for (uint32_t rule : ReadKeys(db, kSelectTimeRules)) rules.insert(rule);
  }
  for (int day = 1; day <= 7; ++day) {
    bool ticked = (interval.days & (1u << (day - 1))) != 0;
    uint32_t key = row_of_day[day];
    // A ticked day with a row gets its times updated. A ticked day without a row gets a new row
    // carrying the group's rules. An unticked day with a row loses the row and its rule links, and
    // an unticked day without a row is left alone.
    if (ticked && key != 0) {
      db->BindText(1, interval.start);
      db->BindText(2, interval.stop);
      db->BindInteger(3, key);
      db->ExecuteSql(kUpdateTime, db::kFetchLast);
    } else if (ticked) {
      db->BindInteger(1, static_cast<uint32_t>(day));
      db->BindText(2, interval.start);
      db->BindText(3, interval.stop);
      db->BindInteger(4, group);
      db->ExecuteSql(kInsertTime, db::kFetchLast);
      db->ExecuteSql(kSelectTimeId, db::kFetchLast);
      uint32_t new_key = Id(db->col(1));
      // A new row whose key cannot be read gets no rule links.
      if (new_key == 0) continue;
      for (uint32_t rule : rules) {
        db->BindInteger(1, rule);
        db->BindInteger(2, new_key);
        db->ExecuteSql(kInsertTimeRule, db::kFetchLast);
      }
    } else if (key != 0) {
      RunWithKey(db, kDeleteTime, key);
      RunWithKey(db, kDeleteTimeRules, key);
    }
  }
}

// The group of a single time row, or 0 when the row does not exist.
uint32_t TimeGroupOf(db::ConsoleDb* db, uint32_t time_id) {
  db->BindInteger(1, time_id);
  std::vector<uint32_t> g = ReadKeys(db, kSelectTimeGroup);
  return g.empty() ? 0 : g.front();
}

// days collects every dayofweek found. start and stop come from the first row only, which matches
// the other rows as SaveTimeInterval writes them. An empty group gives days 0 and empty times.
TimeInterval ReadTimeInterval(db::ConsoleDb* db, uint32_t group) {
  TimeInterval t;
  t.days = 0;
  db->BindInteger(1, group);
  bool first = true;
  if (db::Succeeded(db->ExecuteSql(kSelectTimeGroupRows, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      int day = db->Int(1);
      if (day >= 1 && day <= 7) t.days |= 1u << (day - 1);
      if (first) {
        t.start = db->col(2);
        t.stop = db->col(3);
        first = false;
      }
    }
  }
  db->CloseCursor();
  return t;
}

void SaveCategory(db::ConsoleDb* db, uint32_t cat_id, const std::string& name,
                  const std::vector<CategorySite>& sites, uint32_t* stored_id) {
  // kSelectTopCategory sorts descending, so its first row is the highest cat_id. A new category
  // takes one more, but never less than 101. Example: a highest id of 57 gives 101, 130 gives 131,
  // and an empty table gives 101.
  if (cat_id == 0) {
    uint32_t top = 0;
    if (db::Succeeded(db->ExecuteSql(kSelectTopCategory, db::kFetchFirst))) top = Id(db->col(1));
    cat_id = std::max(top + 1, kFirstOwnCategory);
    db->BindInteger(1, cat_id);
    db->BindText(2, name);
    db->ExecuteSql(kInsertCategory, db::kFetchLast);
  } else {
    db->BindText(1, name);
    db->BindInteger(2, cat_id);
    db->ExecuteSql(kUpdateCategory, db::kFetchLast);
  }
  *stored_id = cat_id;
  // The site list is replaced whole. All rows are deleted, then at most kMaxCategorySites entries
  // are inserted, each name and address cut to its maximum length.
  RunWithKey(db, kDeleteCategorySites, cat_id);
  size_t n = std::min(sites.size(), kMaxCategorySites);
  for (size_t i = 0; i < n; ++i) {
    db->BindInteger(1, cat_id);
    db->BindText(2, sites[i].name.substr(0, kMaxCategorySiteName));
    db->BindText(3, sites[i].address.substr(0, kMaxCategorySiteAddress));
    db->ExecuteSql(kInsertCategorySite, db::kFetchLast);
  }
}

std::string ReadCategoryName(db::ConsoleDb* db, uint32_t cat_id) {
  return ReadText(db, kSelectCategoryName, cat_id);
}

std::vector<CategorySite> ReadCategorySites(db::ConsoleDb* db, uint32_t cat_id) {
  std::vector<CategorySite> out;
  db->BindInteger(1, cat_id);
  if (db::Succeeded(db->ExecuteSql(kSelectCategorySites, db::kFetchOpen))) {
    // Stops at kMaxCategorySites rows, the same cap the save applies.
    while (db::Succeeded(db->Fetch()) && out.size() < kMaxCategorySites) {
      out.push_back({db->col(1), db->col(2)});
    }
  }
  db->CloseCursor();
  return out;
}

// Each kind deletes its row, its rule links and its dependent rows. The type numbers in
// _RuleResources are 1 domain, 2 user site, 4 subnet, 5 protocol, 6 time, 7 word and 8 category.
// Every handled kind returns true, whatever the statements return.
bool DeleteResource(db::ConsoleDb* db, ResourceKind kind, uint32_t key) {
  auto run = [&](std::initializer_list<const char*> statements) {
    for (const char* sql : statements) RunWithKey(db, sql, key);
  };
  switch (kind) {
    case ResourceKind::kCategory:
      run({"DELETE FROM _Categories WHERE cat_id = ?",
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 8",
           "DELETE FROM _CategorySites WHERE cat_id = ?"});
      return true;
    case ResourceKind::kDomain:
      run({"DELETE FROM _Domains WHERE domain_id = ?",
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 1"});
      return true;
    case ResourceKind::kUserSite:
      run({"DELETE FROM _Hosts WHERE host_id = ?", kDeleteHostAddresses,
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 2"});
      return true;
    case ResourceKind::kSubnet:
      run({"DELETE FROM _SubNetworks WHERE net_id = ?",
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 4"});
      return true;
    case ResourceKind::kProtocol:
      run({"DELETE FROM _Protocols WHERE id = ?", "DELETE FROM _Ports WHERE proto_id = ?",
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 5"});
      return true;
    case ResourceKind::kWord:
      run({"DELETE FROM _Words WHERE word_id = ?",
           "DELETE FROM _RuleResources WHERE resource_id = ? and type = 7"});
      return true;
    // A time key stands for its whole group. The group is looked up, and each of its rows is
    // deleted along with that row's rule links.
    case ResourceKind::kTime: {
      uint32_t group = TimeGroupOf(db, key);
      db->BindInteger(1, group);
      for (uint32_t time_id : ReadKeys(db, kSelectGroupTimeIds)) {
        RunWithKey(db, kDeleteTime, time_id);
        RunWithKey(db, kDeleteTimeRules, time_id);
      }
      return true;
    }
    // Detected sites are not deleted here; false tells the caller nothing was done.
    case ResourceKind::kDetectedSite:
      return false;
  }
  return false;
}

namespace {

// The cursor is closed before the name lookups because they run further statements on the same db.
// Each cat_id's name is read once and cached, and a missing or empty name shows as "None".
std::vector<SiteCategory> ReadSiteRows(db::ConsoleDb* db, const std::string& sql) {
  std::vector<SiteCategory> rows;
  if (db::Succeeded(db->ExecuteSql(sql.c_str(), db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) rows.push_back({db->col(1), Id(db->col(2)), {}});
  }
  db->CloseCursor();
  std::map<uint32_t, std::string> names;
  for (SiteCategory& r : rows) {
    auto it = names.find(r.cat_id);
    if (it == names.end()) {
      std::string name;
      db->BindInteger(1, r.cat_id);
      if (db::Succeeded(db->ExecuteSql(kSelectCategoryName, db::kFetchFirst))) name = db->col(1);
      it = names.emplace(r.cat_id, name.empty() ? "None" : name).first;
    }
    r.category = it->second;
  }
  return rows;
}

}  // namespace

std::vector<SiteCategory> ReadCategorisedSites(db::ConsoleDb* db, SiteOrder order) {
  std::string sql = kSelectCategorised;
  // kSite sorts by site name; any other order sorts by cat_id.
  sql += order == SiteOrder::kSite ? " ORDER BY site_name" : " ORDER BY cat_id";
  return ReadSiteRows(db, sql);
}

std::vector<SiteCategory> ReadUncategorisedSites(db::ConsoleDb* db) {
  return ReadSiteRows(db, kSelectUncategorised);
}

std::vector<ResourceItem> ReadCategoryChoices(db::ConsoleDb* db) {
  std::vector<ResourceItem> out;
  if (db::Succeeded(db->ExecuteSql(kSelectCategoryChoices, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) out.push_back({db->col(1), Id(db->col(2))});
  }
  db->CloseCursor();
  return out;
}

void AddCategorySite(db::ConsoleDb* db, uint32_t cat_id, const std::string& site) {
  db->BindInteger(1, cat_id);
  db->BindText(2, site);
  db->ExecuteSql(kAddCategorySite, db::kFetchLast);
}

void DeleteCategorySite(db::ConsoleDb* db, uint32_t cat_id, const std::string& site) {
  db->BindInteger(1, cat_id);
  db->BindText(2, site);
  db->ExecuteSql(kDeleteCategorySite, db::kFetchLast);
}

// Updates every row with this site name, whatever category it had.
void SetSiteCategory(db::ConsoleDb* db, const std::string& site, uint32_t cat_id) {
  db->BindInteger(1, cat_id);
  db->BindText(2, site);
  db->ExecuteSql(kSetSiteCategory, db::kFetchLast);
}

// Only an identical text counts as already listed; new entries go to the end.
std::optional<Msg> AddAddress(std::vector<std::string>* list, const std::string& address) {
  if (std::find(list->begin(), list->end(), address) != list->end()) return Msg::kAddressListed;
  list->push_back(address);
  return std::nullopt;
}

// A port already in the list is refused with kPortListed; otherwise it is appended, keeping the
// order of entry.
std::optional<Msg> AddPort(std::vector<int>* list, int port) {
  if (std::find(list->begin(), list->end(), port) != list->end()) return Msg::kPortListed;
  list->push_back(port);
  return std::nullopt;
}

bool IsIpv4(const std::string& text) {
  static const std::regex kOctets(
      R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))");
  return std::regex_match(text, kOctets);
}

std::vector<std::string> ResolveIpv4(const std::string& name) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // SOCK_STREAM keeps one answer per address and socket type. Addresses still repeated across
  // entries are dropped in the loop below.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // An empty name or a failed lookup gives an empty list. res is freed only after a successful
  // lookup.
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
    uint32_t a = ntohl(in->sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(a >> 24),
                  static_cast<int>((a >> 16) & 255), static_cast<int>((a >> 8) & 255),
                  static_cast<int>(a & 255));
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  freeaddrinfo(res);
  return out;
}

}  // namespace kestrel::console
