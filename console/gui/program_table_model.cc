/*
 * Serves a list of program rows to views as a four-column table and lets rows be dragged out as
 * rule items. SetRows replaces the whole list inside a model reset. data shows the name and path,
 * plus the received and sent counts through Megabytes, and returns the user id under Qt::UserRole.
 * mimeData packs the ids of the dragged rows, with the program kind, through EncodeDraggedItems.
 */
#include "console/gui/program_table_model.h"

#include <algorithm>

#include "console/gui/rule_drag_data.h"

namespace kestrel::console {

void ProgramTableModel::SetRows(std::vector<ProgramRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ProgramTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProgramTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant ProgramTableModel::data(const QModelIndex& index, int role) const {
  // Guards against a stale index after a reset has shrunk rows_.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const ProgramRow& r = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::UserRole) return r.user_id;
  // The two traffic columns, 2 and 3, are right-aligned like numbers.
  if (role == Qt::TextAlignmentRole && index.column() >= 2) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return QString::fromStdString(r.fullname);
    case 1:
      return QString::fromStdString(r.username);
    case 2:
      return QString::fromStdString(Megabytes(r.received));
    case 3:
      return QString::fromStdString(Megabytes(r.sent));
  }
  return {};
}

QVariant ProgramTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return tr("Program name");
    case 1:
      return tr("Full path to executable file");
    case 2:
      return tr("Recieved, Mb");
    case 3:
      return tr("Sent, Mb");
  }
  return {};
}

Qt::ItemFlags ProgramTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only real cells can be dragged; the root keeps the base flags.
  return index.isValid() ? f | Qt::ItemIsDragEnabled : f;
}

QStringList ProgramTableModel::mimeTypes() const { return {kRuleItemsMimeType}; }

QMimeData* ProgramTableModel::mimeData(const QModelIndexList& indexes) const {
  DraggedItems items;
  items.object_kind = db::RuleObjectKind::kProgram;
  for (const QModelIndex& i : indexes) {
    if (!i.isValid() || i.row() >= static_cast<int>(rows_.size())) continue;
    uint32_t id = rows_[static_cast<size_t>(i.row())].user_id;
    // A selected row arrives once per column.
    if (std::find(items.ids.begin(), items.ids.end(), id) == items.ids.end()) {
      items.ids.push_back(id);
    }
  }
  return EncodeDraggedItems(items);
}

}  // namespace kestrel::console
