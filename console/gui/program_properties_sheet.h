// The property sheet of one program ("Properties of program"), opened from
// the program list: the page "Main properties" (CPropProgram: name, path,
// access state, "Deny internet access") and the page "Limits"
// (CPropProgramLim: time and traffic limits with their periods, and the
// buttons for the limits statistics and the usage charts). OK saves the main
// page, then the limits page when it was shown, each through
// console/core/program_limits.h: the database first, then the services.
#pragma once

#include <QDialog>

#include "console/core/program_limits.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kestrel::console {

class CPropProgram final : public QWidget {
  Q_OBJECT

 public:
  CPropProgram(const ProgramProperties& p, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* pathEdit() const { return path_; }
  QPushButton* changeButton() const { return change_; }
  QLabel* statusText() const { return status_; }
  QCheckBox* denyBox() const { return deny_; }
  // Shows the access state of a program row.
  void ShowState(int blocked, int blockreason);

 private:
  QLineEdit* name_;
  QLineEdit* path_;
  QPushButton* change_;
  QLabel* granted_icon_;
  QLabel* denied_icon_;
  QLabel* status_;
  QCheckBox* deny_;
};

class CPropProgramLim final : public QWidget {
  Q_OBJECT

 public:
  explicit CPropProgramLim(QWidget* parent = nullptr);
  void Show(const ProgramLimits& limits);
  // The page's controls as limits; the numbers by a decimal conversion.
  ProgramLimits Limits() const;
  QCheckBox* timeBox() const { return limit_time_; }
  QLineEdit* hoursEdit() const { return hours_; }
  QComboBox* timePeriod() const { return time_period_; }
  QCheckBox* trafficBox() const { return limit_traffic_; }
  QLineEdit* megabytesEdit() const { return megabytes_; }
  QComboBox* trafficPeriod() const { return traffic_period_; }
  QPushButton* statisticsButton() const { return statistics_; }
  QPushButton* usageButton() const { return usage_; }

 private:
  void EnableControls();

  QCheckBox* limit_time_;
  QLineEdit* hours_;
  QComboBox* time_period_;
  QCheckBox* limit_traffic_;
  QLineEdit* megabytes_;
  QComboBox* traffic_period_;
  QPushButton* statistics_;
  QPushButton* usage_;
};

class CProgramPropertySheet final : public QDialog {
  Q_OBJECT

 public:
  // service may be null (no service): the database is saved alone.
  CProgramPropertySheet(db::ConsoleDb* db, ServiceConnection* service, uint32_t user_id,
                        QWidget* parent = nullptr);
  CPropProgram* mainPage() const { return main_; }
  CPropProgramLim* limitsPage() const { return limits_; }
  QTabWidget* pages() const { return pages_; }

 public slots:
  void accept() override;
  void ShowLimitStatistics();
  void ShowUsage();

 private:
  db::ConsoleDb* db_;
  ServiceConnection* service_;
  uint32_t user_id_;
  ProgramProperties read_;
  QTabWidget* pages_;
  CPropProgram* main_;
  CPropProgramLim* limits_;
  bool limits_shown_ = false;
};

}  // namespace kestrel::console
