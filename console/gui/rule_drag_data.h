// What a drag from the program list, the "My Computer" list or the resource
// tree carries to the rules list: programs or groups by key, or resources of
// one kind by key, in a MIME type of the console's own.
#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/core/resource_tree.h"
#include "database/rule_codes.h"

class QMimeData;

namespace kestrel::console {

inline constexpr char kRuleItemsMimeType[] = "application/x-kestrel-rule-items";

struct DraggedItems {
  // Programs or groups (objects of a rule), else resources.
  bool objects = true;
  db::RuleObjectKind object_kind = db::RuleObjectKind::kProgram;
  ResourceKind resource_kind = ResourceKind::kDomain;
  std::vector<uint32_t> ids;
};

// A new QMimeData owned by the caller; null when there are no ids.
QMimeData* EncodeDraggedItems(const DraggedItems& items);
// The items of a drag; nothing when it carries none of ours or is damaged.
std::optional<DraggedItems> DecodeDraggedItems(const QMimeData* data);

}  // namespace kestrel::console
