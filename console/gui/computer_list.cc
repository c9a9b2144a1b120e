/*
 * Makes rows of this list draggable as access-rule items: each drag carries the group kind and the
 * ids kept in Qt::UserRole, encoded under the rule-items MIME type.
 */
#include "console/gui/computer_list.h"

#include "console/gui/rule_drag_data.h"

namespace kestrel::console {

QStringList CComputerList::mimeTypes() const { return {kRuleItemsMimeType}; }

QMimeData* CComputerList::mimeData(const QList<QTreeWidgetItem*>& items) const {
  DraggedItems dragged;
  // Every dragged row is reported as a group, so the receiving rule treats all of the ids alike.
  dragged.object_kind = db::RuleObjectKind::kGroup;
  for (const QTreeWidgetItem* item : items)
    dragged.ids.push_back(item->data(0, Qt::UserRole).toUInt());
  return EncodeDraggedItems(dragged);
}

}  // namespace kestrel::console
