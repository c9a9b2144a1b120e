// The rows of the "Internet Programs" list as a table model: four columns
// (name, path, received and sent megabytes) over the rows that the logic
// read, so a list of thousands of programs costs no widget per cell.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "console/core/program_list.h"

namespace kestrel::console {

class ProgramTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<ProgramRow> rows);
  const std::vector<ProgramRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Programs are dragged onto access rules by key.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<ProgramRow> rows_;
};

}  // namespace kestrel::console
