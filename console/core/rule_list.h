// The rules list of the main window: one row per access rule in the order
// the service evaluates them (rule_id), each with its image, the programs it
// applies to and the resources it covers, and the whole contents of one rule
// by kind for the rule properties dialog.
//
// Thread safety: none; the user interface thread runs every statement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/core/resource_tree.h"
#include "database/console_db.h"

namespace kestrel::console {

// The list shows at most this many rules; later ones still act.
inline constexpr size_t kMaxRuleRows = 200;
// Each of the two text columns holds at most this many characters.
inline constexpr size_t kMaxRuleColumnText = 512;
// A disabled rule's description begins with this mark.
inline constexpr char kDisabledMark[] = "*DISABLED* ";
inline constexpr size_t kDisabledMarkLength = sizeof(kDisabledMark) - 1;

// The image of a row, numbered as the list's images.
enum class RuleImage { kGrant = 0, kDeny = 1, kDisabled = 2 };

bool IsDisabledText(const std::string& descrip);
// The image of a rule of `Type` type and description descrip.
RuleImage ImageOf(int type, const std::string& descrip);

// One item of a rule: a program, or a resource of one kind. For time
// intervals, one item per time group: id is the group, text the days and the
// interval.
struct RuleItem {
  uint32_t id = 0;
  std::string text;
  bool operator==(const RuleItem&) const = default;
};

// What one rule holds, by kind.
struct RuleContents {
  std::vector<RuleItem> programs;  // _RuleObjects of type 1
  // Indexed by ResourceKind (1 to 8); index 0 unused.
  std::array<std::vector<RuleItem>, 9> resources;

  std::vector<RuleItem>& of(ResourceKind kind) { return resources[static_cast<size_t>(kind)]; }
  const std::vector<RuleItem>& of(ResourceKind kind) const {
    return resources[static_cast<size_t>(kind)];
  }
};

// The order of the kinds in the resources column (and of the tabs of the
// rule properties dialog, which puts detected sites before user sites).
inline constexpr ResourceKind kColumnKindOrder[] = {
    ResourceKind::kCategory,     ResourceKind::kDomain, ResourceKind::kUserSite,
    ResourceKind::kDetectedSite, ResourceKind::kSubnet, ResourceKind::kProtocol,
    ResourceKind::kTime,         ResourceKind::kWord};

RuleContents ReadRuleContents(db::ConsoleDb* db, uint32_t rule_id);

// The two text columns of a rule: "My computer" without programs, "ANY"
// without resources; items joined by ';', each kind stopping at the first
// item that would make the column longer than kMaxRuleColumnText.
std::string ProgramsColumn(const RuleContents& contents);
std::string ResourcesColumn(const RuleContents& contents);

struct RuleRow {
  uint32_t rule_id = 0;
  int type = 0;
  std::string descrip;
  RuleImage image = RuleImage::kGrant;
  std::string programs;   // column 1
  std::string resources;  // column 2
};

// The rules in rule_id order, at most kMaxRuleRows.
std::vector<RuleRow> ReadRuleList(db::ConsoleDb* db);

}  // namespace kestrel::console
