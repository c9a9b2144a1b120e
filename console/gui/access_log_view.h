// CHostMonitor, the dialog "Access log" of one program or of all programs:
// the list of accesses ("View sites and pages") or of sites ("View sites
// only") between the days of two date pickers, sorted by a click on a column
// header (again: the other direction), at most 10000 rows. A row's menu
// opens the site or the page in the browser and sets the site's category.
#pragma once

#include <QDialog>
#include <functional>

#include "console/core/access_log.h"

class QDateEdit;
class QLabel;
class QRadioButton;
class QTreeWidget;

namespace kestrel::console {

class CHostMonitor final : public QDialog {
  Q_OBJECT

 public:
  // user_id 0: all programs. restart runs after a category is set (the
  // service reads categories only when it starts).
  CHostMonitor(db::ConsoleDb* db, uint32_t user_id, std::function<void()> restart,
               QWidget* parent = nullptr);
  QTreeWidget* list() const { return list_; }
  QDateEdit* firstDay() const { return first_; }
  QDateEdit* lastDay() const { return last_; }
  QRadioButton* sitesOnly() const { return sites_; }
  QRadioButton* sitesAndPages() const { return pages_; }
  const LogQuery& query() const { return query_; }
  const AccessLog& log() const { return log_; }

  // The row's web address: "http://" and the host, with the page when asked.
  QString RowUrl(int row, bool page) const;

 public slots:
  // Runs the statement again and lists its rows.
  void Reload();
  void SortByColumn(int column);
  void OpenSite(int row, bool page);
  void SetCategory(int row);

 private:
  void ShowMenu(const QPoint& at);

  db::ConsoleDb* db_;
  std::function<void()> restart_;
  LogQuery query_;
  AccessLog log_;
  QTreeWidget* list_;
  QDateEdit* first_;
  QDateEdit* last_;
  QRadioButton* sites_;
  QRadioButton* pages_;
};

}  // namespace kestrel::console
