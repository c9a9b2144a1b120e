#include "console/gui/program_table_model.h"

namespace kestrel::console {

void ProgramTableModel::SetRows(std::vector<ProgramRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ProgramTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProgramTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant ProgramTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const ProgramRow& r = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::UserRole) return r.user_id;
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

}  // namespace kestrel::console
