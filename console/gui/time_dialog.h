// CTimeDlg: a time of access interval, the days Monday to Sunday and the
// times "From" and "To".
#pragma once

#include <QDialog>

#include "database/console_db.h"

class QCheckBox;
class QTimeEdit;

namespace kestrel::console {

class CTimeDlg : public QDialog {
  Q_OBJECT

 public:
  // time_id 0 adds; otherwise the interval of that row's group.
  CTimeDlg(db::ConsoleDb* db, uint32_t time_id, QWidget* parent = nullptr);
  QCheckBox* day(int n) const { return days_[n]; }  // 0 Monday .. 6 Sunday
  QTimeEdit* fromEdit() const { return from_; }
  QTimeEdit* toEdit() const { return to_; }

 public slots:
  void accept() override;

 private:
  db::ConsoleDb* db_;
  uint32_t group_ = 0;
  QCheckBox* days_[7];
  QTimeEdit* from_;
  QTimeEdit* to_;
};

}  // namespace kestrel::console
