/*
 * Builds the two pages of a program's property sheet and the sheet that joins them. The sheet
 * reads the program row into read_ once, gives it to CPropProgram, and passes its mode to
 * ReadProgramLimits for the limits page. On OK it saves the name and the deny box with the
 * blockreason read at opening. It saves the limits only if the Limits tab was ever made current.
 * CPropProgram shows the access state through AccessStateFor. CPropProgramLim enables each number
 * field and period only while its check box is ticked.
 */
#include "console/gui/program_properties_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/gui/limit_statistics_dialog.h"
#include "console/gui/usage_chart_view.h"

namespace kestrel::console {

CPropProgram::CPropProgram(const ProgramProperties& p, QWidget* parent) : QWidget(parent) {
  setObjectName("CPropProgram");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Program name:"), this));
  auto* name_row = new QHBoxLayout;
  name_ = new QLineEdit(QString::fromStdString(p.fullname), this);
  name_->setObjectName("programName");
  name_->setEnabled(false);
  change_ = new QPushButton(tr("Change"), this);
  change_->setObjectName("change");
  // The name stays disabled until Change is pressed. accept always sends the field's text, edited
  // or not.
  connect(change_, &QPushButton::clicked, this, [this] {
    name_->setEnabled(true);
    name_->setFocus();
  });
  name_row->addWidget(name_, 1);
  name_row->addWidget(change_);
  layout->addLayout(name_row);
  layout->addWidget(new QLabel(tr("Full path to executable:"), this));
  // The executable path comes from the row's username field and cannot be edited.
  path_ = new QLineEdit(QString::fromStdString(p.username), this);
  path_->setObjectName("programPath");
  path_->setReadOnly(true);
  layout->addWidget(path_);

  auto* status_box = new QGroupBox(tr("Status of access"), this);
  auto* status_layout = new QGridLayout(status_box);
  granted_icon_ = new QLabel(status_box);
  granted_icon_->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
  denied_icon_ = new QLabel(status_box);
  denied_icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  status_ = new QLabel(status_box);
  status_->setObjectName("statusText");
  status_->setWordWrap(true);
  deny_ = new QCheckBox(tr("Deny internet access"), status_box);
  deny_->setObjectName("denyAccess");
  // Both icons share cell (0, 0), and ShowState hides one of them, so only the other shows.
  status_layout->addWidget(granted_icon_, 0, 0);
  status_layout->addWidget(denied_icon_, 0, 0);
  status_layout->addWidget(status_, 0, 1);
  status_layout->addWidget(deny_, 1, 1);
  status_layout->setColumnStretch(1, 1);
  layout->addWidget(status_box);
  layout->addStretch(1);
  ShowState(p.blocked, p.blockreason);
}

void CPropProgram::ShowState(int blocked, int blockreason) {
  // AccessStateFor maps blocked and blockreason to a status, and to whether the deny box is ticked
  // and may be changed.
  AccessState s = AccessStateFor(blocked, blockreason);
  bool granted = s.status == AccessStatus::kGranted;
  granted_icon_->setVisible(granted);
  denied_icon_->setVisible(!granted);
  deny_->setChecked(s.deny_ticked);
  deny_->setEnabled(s.deny_enabled);
  // There is no default case, so a status not listed here leaves the previous text.
  switch (s.status) {
    case AccessStatus::kGranted:
      status_->setText(tr("Internet access granted!"));
      break;
    case AccessStatus::kBlockedByGroup:
      status_->setText(tr("Internet access denied! User blocked by the group."));
      break;
    case AccessStatus::kBlockedByLimits:
      status_->setText(tr("Internet access denied! User blocked by the traffic or time limits."));
      break;
    case AccessStatus::kBlockedManually:
      status_->setText(tr("Internet access denied! User blocked by manual block."));
      break;
  }
}

CPropProgramLim::CPropProgramLim(QWidget* parent) : QWidget(parent) {
  setObjectName("CPropProgramLim");
  auto* layout = new QVBoxLayout(this);
  // One validator, owned by the page, serves both number fields and accepts only 0 to 2147483647,
  // the largest int.
  auto* validator = new QIntValidator(0, 0x7fffffff, this);

  auto* time_box = new QGroupBox(this);
  auto* time_layout = new QGridLayout(time_box);
  limit_time_ = new QCheckBox(tr("Limit time"), time_box);
  limit_time_->setObjectName("limitTime");
  hours_ = new QLineEdit(time_box);
  hours_->setObjectName("hours");
  hours_->setValidator(validator);
  time_period_ = new QComboBox(time_box);
  time_period_->setObjectName("hoursPer");
  // Index 0 is Day and index 1 is Month. Show and Limits shift by one, so period 1 is Day and
  // period 2 is Month.
  time_period_->addItems({tr("Day"), tr("Month")});
  time_layout->addWidget(limit_time_, 0, 0, 1, 2);
  time_layout->addWidget(hours_, 1, 0);
  time_layout->addWidget(new QLabel(tr("Hours per"), time_box), 1, 1);
  time_layout->addWidget(time_period_, 1, 2);
  layout->addWidget(time_box);

  auto* traffic_box = new QGroupBox(this);
  auto* traffic_layout = new QGridLayout(traffic_box);
  limit_traffic_ = new QCheckBox(tr("Limit traffic"), traffic_box);
  limit_traffic_->setObjectName("limitTraffic");
  megabytes_ = new QLineEdit(traffic_box);
  megabytes_->setObjectName("megabytes");
  megabytes_->setValidator(validator);
  traffic_period_ = new QComboBox(traffic_box);
  traffic_period_->setObjectName("megabytesPer");
  traffic_period_->addItems({tr("Day"), tr("Month")});
  traffic_layout->addWidget(limit_traffic_, 0, 0, 1, 2);
  traffic_layout->addWidget(megabytes_, 1, 0);
  traffic_layout->addWidget(new QLabel(tr("Megabites per"), traffic_box), 1, 1);
  traffic_layout->addWidget(traffic_period_, 1, 2);
  layout->addWidget(traffic_box);

  auto* buttons = new QHBoxLayout;
  statistics_ = new QPushButton(tr("Limits statistics"), this);
  statistics_->setObjectName("limitsStatistics");
  usage_ = new QPushButton(tr("Usage charts"), this);
  usage_->setObjectName("usageCharts");
  buttons->addWidget(statistics_);
  buttons->addWidget(usage_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // Unticking a box greys its fields at once. The call below sets the starting state, with both
  // boxes unticked.
  connect(limit_time_, &QCheckBox::toggled, this, &CPropProgramLim::EnableControls);
  connect(limit_traffic_, &QCheckBox::toggled, this, &CPropProgramLim::EnableControls);
  EnableControls();
}

void CPropProgramLim::EnableControls() {
  hours_->setEnabled(limit_time_->isChecked());
  time_period_->setEnabled(limit_time_->isChecked());
  megabytes_->setEnabled(limit_traffic_->isChecked());
  traffic_period_->setEnabled(limit_traffic_->isChecked());
}

void CPropProgramLim::Show(const ProgramLimits& l) {
  limit_time_->setChecked(l.limit_time);
  limit_traffic_->setChecked(l.limit_traffic);
  // A limit that is off leaves its field and period untouched. On a fresh page that means an empty
  // field and Day.
  if (l.limit_time) {
    hours_->setText(QString::number(l.hours));
    // A time_period of 0 gives index -1, which clears the combo box's selection. Limits would then
    // return period 0.
    time_period_->setCurrentIndex(l.time_period - 1);
  }
  if (l.limit_traffic) {
    megabytes_->setText(QString::number(l.megabytes));
    traffic_period_->setCurrentIndex(l.traffic_period - 1);
  }
  // setChecked emits toggled only on a change, so this call refreshes the fields when the ticks
  // were already as shown.
  EnableControls();
}

ProgramLimits CPropProgramLim::Limits() const {
  ProgramLimits l;
  l.limit_time = limit_time_->isChecked();
  // Numbers and periods are read whether or not their limit is ticked. LimitFromText converts the
  // field's text into the number.
  l.hours = LimitFromText(hours_->text().toStdString());
  l.time_period = time_period_->currentIndex() + 1;
  l.limit_traffic = limit_traffic_->isChecked();
  l.megabytes = LimitFromText(megabytes_->text().toStdString());
  l.traffic_period = traffic_period_->currentIndex() + 1;
  return l;
}

CProgramPropertySheet::CProgramPropertySheet(db::ConsoleDb* db, ServiceConnection* service,
                                             uint32_t user_id, QWidget* parent)
    : QDialog(parent), db_(db), service_(service), user_id_(user_id) {
  setObjectName("CProgramPropertySheet");
  setWindowTitle(tr("Properties of program"));
  // read_ is filled before the pages are built, because both pages and accept use it.
  ReadProgramProperties(db_, user_id_, &read_);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  main_ = new CPropProgram(read_, pages_);
  limits_ = new CPropProgramLim(pages_);
  limits_->Show(ReadProgramLimits(db_, user_id_, read_.mode));
  pages_->addTab(main_, tr("Main properties"));
  pages_->addTab(limits_, tr("Limits"));
  // Adding the first tab makes Main current, so the flag stays false until Limits is opened. Once
  // set, it is never cleared.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (pages_->widget(index) == limits_) limits_shown_ = true;
  });
  connect(limits_->statisticsButton(), &QPushButton::clicked, this,
          &CProgramPropertySheet::ShowLimitStatistics);
  connect(limits_->usageButton(), &QPushButton::clicked, this, &CProgramPropertySheet::ShowUsage);
  layout->addWidget(pages_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CProgramPropertySheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CProgramPropertySheet::reject);
  layout->addWidget(buttons);
  resize(460, 400);
}

void CProgramPropertySheet::accept() {
  // The main page is saved first, passing the deny tick together with the blockreason read when
  // the sheet opened.
  SaveMainProperties(db_, service_, user_id_, main_->nameEdit()->text().toStdString(),
                     main_->denyBox()->isChecked(), read_.blockreason);
  // The limits page saves only when the administrator has seen it.
  if (limits_shown_) SaveProgramLimits(db_, service_, user_id_, limits_->Limits(), Today());
  // The saves' results are not examined; the dialog closes after both return.
  QDialog::accept();
}

void CProgramPropertySheet::ShowLimitStatistics() {
  // The statistics box gets this program's id and the service connection, which may be null.
  CPropProgramLimStat box(service_, user_id_, this);
  box.exec();
}

void CProgramPropertySheet::ShowUsage() {
  // The charts get the program name read at opening, not any edit made in the name field.
  CUsageChartView view(db_, user_id_, QString::fromStdString(read_.fullname), this);
  view.exec();
}

}  // namespace kestrel::console
