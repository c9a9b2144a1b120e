// CUserObjectView: the "Programs & Computer" pane. Its tab "Internet
// Programs" lists every program with today's usage (a table view over
// ProgramTableModel, sorted by a click on the name or path header); its tab
// "My Computer" shows the computer as a whole with the sums. The toolbar
// CUserViewToolBar refreshes the list and opens a program's properties,
// access log and usage charts.
#pragma once

#include <QWidget>

#include "console/core/program_list.h"
#include "database/console_db.h"

class QTabWidget;
class QTableView;
class QTreeWidget;
class QToolBar;

namespace kestrel::console {

class ProgramTableModel;

class CUserObjectView final : public QWidget {
  Q_OBJECT

 public:
  CUserObjectView(db::ConsoleDb* db, QWidget* parent = nullptr);

  ProgramTableModel* model() const { return model_; }
  QTableView* programList() const { return list_; }
  QTreeWidget* computerList() const { return computer_; }
  ProgramSort sort() const { return sort_; }
  // The selected program's key, 0 when none.
  uint32_t SelectedProgram() const;

 public slots:
  // Reads the programs, today's usage and the sums again.
  void Refill();
  // A click on a column header: the sort it chooses, then a refill.
  void SortByColumn(int column);
  void ShowProperties();
  void ShowAccessLog();
  void ShowUsage();

 signals:
  // With a program's key; 0 from the "My Computer" tab means all programs.
  void PropertiesRequested(uint32_t user_id);
  void AccessLogRequested(uint32_t user_id);
  // With the program's key and name; 0 from "My Computer" is the computer.
  void UsageRequested(uint32_t user_id, const QString& name);

 private:
  db::ConsoleDb* db_;
  ProgramSort sort_ = ProgramSort::kNameAscending;
  QTabWidget* tabs_;
  QToolBar* toolbar_;
  QTableView* list_;
  ProgramTableModel* model_;
  QTreeWidget* computer_;
};

}  // namespace kestrel::console
