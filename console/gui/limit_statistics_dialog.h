// CPropProgramLimStat, the dialog "Limits statistics": a program's traffic
// ("Traffic, Mb") and time ("Time, H:M") limits, used and remaining, and the
// day each limit runs out, as the service on this computer reports them.
#pragma once

#include <QDialog>

#include "console/core/limit_statistics.h"

class QLabel;

namespace kestrel::console {

class CPropProgramLimStat final : public QDialog {
  Q_OBJECT

 public:
  // service may be null: every limit then reads "None".
  CPropProgramLimStat(ServiceConnection* service, uint32_t user_id, QWidget* parent = nullptr);
  // The field of a row ("Limit", "Used", "Remains", "Limit date": 0 to 3)
  // for traffic (column 0) or time (column 1).
  QLabel* field(int row, int column) const { return fields_[row][column]; }

 private:
  QLabel* fields_[4][2] = {};
};

}  // namespace kestrel::console
