/*
 * Shows one program's traffic and time limit statistics, obtained from the local service and
 * formatted by FormatLimitStatistics, in two group boxes of four labelled value fields.
 */
#include "console/gui/limit_statistics_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrel::console {

CPropProgramLimStat::CPropProgramLimStat(ServiceConnection* service, uint32_t user_id,
                                         QWidget* parent)
    : QDialog(parent) {
  setObjectName("CPropProgramLimStat");
  setWindowTitle(tr("Limits statistics"));
  TrafTimeData answer;
  // The data counts as known only with a service that has a local connection and a successful
  // GetTrafTimeData call; otherwise null is passed and the formatter supplies its empty values.
  bool known = service != nullptr && service->has_local() &&
               com::Succeeded(service->GetTrafTimeData(static_cast<int32_t>(user_id), &answer));
  LimitStatistics s = FormatLimitStatistics(known ? &answer : nullptr, Today());
  // A limit with no value reads "None"; the other fields are shown as the formatter returned them.
  auto text = [this](const std::optional<std::string>& v) {
    return v ? QString::fromStdString(*v) : tr("None");
  };
  // The values are indexed [row][column]: column 0 is traffic and column 1 is time, matching the
  // group box titles and field().
  const QString values[4][2] = {
      {text(s.traffic_limit), text(s.time_limit)},
      {QString::fromStdString(s.traffic_used), QString::fromStdString(s.time_used)},
      {QString::fromStdString(s.traffic_remains), QString::fromStdString(s.time_remains)},
      {QString::fromStdString(s.traffic_date), QString::fromStdString(s.time_date)},
  };
  const QString rows[4] = {tr("Limit"), tr("Used"), tr("Remains"), tr("Limit date")};
  // This layout has no parent yet; it is owned once it is added to the outer layout below.
  auto* layout = new QHBoxLayout;
  for (int column = 0; column < 2; ++column) {
    auto* box = new QGroupBox(column == 0 ? tr("Traffic, Mb") : tr("Time, H:M"), this);
    auto* grid = new QGridLayout(box);
    for (int row = 0; row < 4; ++row) {
      grid->addWidget(new QLabel(rows[row], box), row, 0);
      QLabel* value = new QLabel(values[row][column], box);
      // The name encodes the position: row 2 ("Remains"), column 1 (time) is "value21".
      value->setObjectName(QString("value%1%2").arg(row).arg(column));
      value->setFrameShape(QFrame::StyledPanel);
      value->setMinimumWidth(110);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(value, row, 1);
      fields_[row][column] = value;
    }
    layout->addWidget(box);
  }
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(layout);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  outer->addWidget(buttons);
}

}  // namespace kestrel::console
