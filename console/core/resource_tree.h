// The resource tree "Internet" of the main window: the resources that access
// rules refer to, in eight branches, each item with its key. The branch's
// kind is the resource type of _RuleResources.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/console_db.h"

namespace kestrel::console {

// The branches in the tree's order, numbered as the resource types.
enum class ResourceKind {
  kDomain = 1,
  kUserSite = 2,
  kDetectedSite = 3,
  kSubnet = 4,
  kProtocol = 5,
  kTime = 6,
  kWord = 7,
  kCategory = 8,
};

// "Detected sites" lists at most this many items.
inline constexpr size_t kMaxDetectedSites = 50000;

struct ResourceItem {
  std::string text;
  uint32_t key = 0;  // for a time interval: the key of its group's first row
};

struct ResourceTreeData {
  std::vector<ResourceItem> categories;
  std::vector<ResourceItem> domains;
  std::vector<ResourceItem> detected_sites;
  bool detected_stopped = false;  // the list reached kMaxDetectedSites
  std::vector<ResourceItem> user_sites;
  std::vector<ResourceItem> subnets;
  std::vector<ResourceItem> protocols;
  std::vector<ResourceItem> words;
  std::vector<ResourceItem> times;
};

ResourceTreeData ReadResourceTree(db::ConsoleDb* db);

// A time group's text: the day abbreviations of its rows, then the
// interval, "MON TUE from 09:00 to 18:00".
struct TimeRow {
  int dayofweek = 0;
  std::string start, stop;
};
std::string TimeGroupText(const std::vector<TimeRow>& rows);

}  // namespace kestrel::console
