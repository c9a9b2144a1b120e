// CMainFrame: the console's main window. A multiple-document area in the
// middle, dock areas on every side for the panes, the standard toolbar and
// the status bar, whose first pane shows the state of the connection to the
// service. Its timers drive the service connection: the liveness test every
// second, the rules timer and the lists timer every minute.
#pragma once

#include <QMainWindow>

#include "console/core/startup.h"

class QLabel;
class QMdiArea;
class QTimer;

namespace kestrel::console {

inline constexpr int kLivenessPeriodMs = 1000;
inline constexpr int kRulesPeriodMs = 60000;
inline constexpr int kListsPeriodMs = 60000;

class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(ConsoleState* state, ConsoleUi* ui, QWidget* parent = nullptr);
  QString connectionText() const;
  QMdiArea* mdiArea() const { return mdi_; }

 public slots:
  // The liveness test: one call, the status pane shows the result.
  void CheckLiveness();
  // The rules timer: sends the rules when they changed.
  void RulesTick();
  // Stops and starts the service with the wait dialog.
  void RestartService();
  // Sends the rules at once.
  void ApplyRules();

 signals:
  // Every minute: the panes refresh the program and group lists.
  void RefreshLists();

 private:
  void CreateActions();

  ConsoleState* state_;
  ConsoleUi* ui_;
  QMdiArea* mdi_;
  QLabel* connection_pane_;
  QLabel* date_pane_;
  QTimer* liveness_timer_;
  QTimer* rules_timer_;
  QTimer* lists_timer_;
};

}  // namespace kestrel::console
