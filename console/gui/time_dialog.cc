/*
 * Builds the dialog that edits one time-of-access interval from seven day check boxes and two
 * HH:mm time editors. The constructor either presets 09:00 to 18:00 for a new interval or loads
 * the stored one through its row's group. accept packs the checked boxes into a day bitmask and
 * the times into strings, then saves them under that group.
 */
#include "console/gui/time_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "console/core/resource_edits.h"

namespace kestrel::console {

CTimeDlg::CTimeDlg(db::ConsoleDb* db, uint32_t time_id, QWidget* parent)
    : QDialog(parent), db_(db) {
  setObjectName("CTimeDlg");
  // A zero key means a new interval, and it also picks the captions and the preset times below.
  bool add = time_id == 0;
  setWindowTitle(add ? tr("Add new time of access interval")
                     : tr("Time of access interval properties"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      add ? tr("Enter new time of access interval") : tr("Days of week and time interval"), this));
  const QString names[] = {tr("Monday"), tr("Tuesday"),  tr("Wednesday"), tr("Thursday"),
                           tr("Friday"), tr("Saturday"), tr("Sunday")};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    days_[i] = new QCheckBox(names[i], this);
    days_[i]->setObjectName(QString("day%1").arg(i + 1));
    // The box goes in row i % 4, column i / 4, so Monday to Thursday fill the first column and
    // Friday to Sunday fill rows 0 to 2 of the second.
    grid->addWidget(days_[i], i % 4, i / 4);
  }
  layout->addLayout(grid);
  auto* form = new QFormLayout;
  from_ = new QTimeEdit(this);
  from_->setObjectName("from");
  from_->setDisplayFormat("HH:mm");
  to_ = new QTimeEdit(this);
  to_->setObjectName("to");
  to_->setDisplayFormat("HH:mm");
  form->addRow(tr("From"), from_);
  form->addRow(tr("To"), to_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CTimeDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CTimeDlg::reject);
  layout->addWidget(buttons);
  // With no database, even an existing interval shows the preset times.
  if (add || db_ == nullptr) {
    from_->setTime(QTime(9, 0));
    to_->setTime(QTime(18, 0));
    return;
  }
  // The interval is read and later saved by its group, not by the row key, and group_ stays 0 for
  // a new interval.
  group_ = TimeGroupOf(db_, time_id);
  TimeInterval t = ReadTimeInterval(db_, group_);
  // Bit i is day i, so a mask of 17 (bits 0 and 4) checks Monday and Friday.
  for (int i = 0; i < 7; ++i) days_[i]->setChecked((t.days & (1u << i)) != 0);
  from_->setTime(QTime::fromString(QString::fromStdString(t.start), "HH:mm"));
  to_->setTime(QTime::fromString(QString::fromStdString(t.stop), "HH:mm"));
}

void CTimeDlg::accept() {
  TimeInterval t;
  t.days = 0;
  for (int i = 0; i < 7; ++i) {
    if (days_[i]->isChecked()) t.days |= 1u << i;
  }
  t.start = from_->time().toString("HH:mm").toStdString();
  t.stop = to_->time().toString("HH:mm").toStdString();
  uint32_t stored = 0;
  SaveTimeInterval(db_, group_, t, &stored);
  QDialog::accept();
}

}  // namespace kestrel::console
