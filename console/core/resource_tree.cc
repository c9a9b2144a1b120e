/*
 * Reads every branch of the resource tree from the database into one ResourceTreeData. Seven
 * branches go through ReadItems, which runs a query, turns each row into a text and a numeric key,
 * and closes the cursor whether or not the query ran. Only the detected sites are capped, and
 * whether the cap was reached is kept. Time rows come ordered by group and day and are folded into
 * one item per group, whose text TimeGroupText builds and whose key is the group's first row.
 */
#include "console/core/resource_tree.h"

#include <cstdlib>

#include "database/odbc_util.h"

namespace kestrel::console {
namespace {

// Category 100 and keys not above 0 are left out of the branch.
constexpr char kSelectCategories[] =
    "SELECT cat_name, cat_id FROM _Categories WHERE cat_id>0 and cat_id <> 100 ORDER BY cat_name "
    "ASC";
constexpr char kSelectDomains[] = "SELECT \"domain\", domain_id FROM _Domains ORDER BY domain ASC";
constexpr char kSelectDetected[] =
    "SELECT Host_name, host_id FROM _HostsMonitored ORDER BY host_name ASC";
constexpr char kSelectUserSites[] = "SELECT Host_name, host_id FROM _Hosts ORDER BY host_name ASC";
constexpr char kSelectSubnets[] =
    "SELECT net_addr, net_mask, net_id FROM _SubNetworks ORDER BY net_addr ASC";
constexpr char kSelectProtocols[] = "SELECT Proto_name, id FROM _Protocols";
constexpr char kSelectWords[] = "SELECT word, word_id FROM _Words ORDER BY word ASC";
constexpr char kSelectTimes[] =
    "SELECT dayofweek, starttime, stoptime, time_id, group_id FROM _Times ORDER BY group_id, "
    "dayofweek ASC";

// Indexed by dayofweek minus 1, so 1 is MON and 7 is SUN.
constexpr const char* kDayNames[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// Text with no leading digits gives 0.
uint32_t Id(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// Rows of (text, key) with the key in column key_col; at most limit rows.
bool ReadItems(db::ConsoleDb* db, const char* sql, int key_col, size_t limit,
               std::vector<ResourceItem>* out) {
  bool stopped = false;
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      // Checked before the push, so the list holds at most limit rows and stopped is set only when
      // a further row exists: with limit 2, two rows return false and three rows return true.
      if (out->size() == limit) {
        stopped = true;
        break;
      }
      std::string text = db->col(1);
      if (key_col == 3) text = text + ", " + db->col(2);
      out->push_back({std::move(text), Id(db->col(key_col))});
    }
  }
  // Runs even when the query failed.
  db->CloseCursor();
  return stopped;
}

}  // namespace

std::string TimeGroupText(const std::vector<TimeRow>& rows) {
  std::string text;
  for (const TimeRow& r : rows) {
    // A day outside 1..7 adds no abbreviation, but the interval still comes from the first row
    // alone.
    if (r.dayofweek >= 1 && r.dayofweek <= 7) {
      text += kDayNames[r.dayofweek - 1];
      text += ' ';
    }
  }
  if (!rows.empty()) text += "from " + rows.front().start + " to " + rows.front().stop;
  return text;
}

ResourceTreeData ReadResourceTree(db::ConsoleDb* db) {
  // The largest size_t, so these lists never reach the limit.
  constexpr size_t kAll = static_cast<size_t>(-1);
  ResourceTreeData t;
  ReadItems(db, kSelectCategories, 2, kAll, &t.categories);
  ReadItems(db, kSelectDomains, 2, kAll, &t.domains);
  t.detected_stopped = ReadItems(db, kSelectDetected, 2, kMaxDetectedSites, &t.detected_sites);
  ReadItems(db, kSelectUserSites, 2, kAll, &t.user_sites);
  ReadItems(db, kSelectSubnets, 3, kAll, &t.subnets);
  ReadItems(db, kSelectProtocols, 2, kAll, &t.protocols);
  ReadItems(db, kSelectWords, 2, kAll, &t.words);

  std::vector<TimeRow> group;
  uint32_t group_id = 0, first_key = 0;
  auto flush = [&] {
    if (!group.empty()) t.times.push_back({TimeGroupText(group), first_key});
    group.clear();
  };
  if (db::Succeeded(db->ExecuteSql(kSelectTimes, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) {
      uint32_t g = Id(db->col(5));
      // Rows arrive ordered by group_id, so a change of group ends the previous item. The item's
      // key is the time_id of the group's first row, its lowest day.
      if (group.empty() || g != group_id) {
        flush();
        group_id = g;
        first_key = Id(db->col(4));
      }
      group.push_back({db->Int(1), db->col(2), db->col(3)});
    }
  }
  db->CloseCursor();
  // The last group has no following row to trigger a flush, so it is flushed after the loop.
  flush();
  return t;
}

}  // namespace kestrel::console
