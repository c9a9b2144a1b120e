#include "console/gui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "console/core/service_restart.h"
#include "console/gui/message_texts.h"
#include "console/gui/wait_dialog.h"

namespace kestrel::console {

CMainFrame::CMainFrame(ConsoleState* state, ConsoleUi* ui, QWidget* parent)
    : QMainWindow(parent), state_(state), ui_(ui) {
  setObjectName("CMainFrame");
  setWindowTitle(tr("Kestrel"));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  // The panes dock on any side and may be nested and tabbed.
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                 QMainWindow::AllowTabbedDocks);
  setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
  setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
  CreateActions();

  connection_pane_ = new QLabel(this);
  connection_pane_->setObjectName("connectionState");
  connection_pane_->setMinimumWidth(420);
  date_pane_ = new QLabel(QLocale().toString(QDate::currentDate(), QLocale::LongFormat), this);
  date_pane_->setObjectName("date");
  statusBar()->addWidget(connection_pane_, 1);
  statusBar()->addPermanentWidget(date_pane_);

  liveness_timer_ = new QTimer(this);
  connect(liveness_timer_, &QTimer::timeout, this, &CMainFrame::CheckLiveness);
  liveness_timer_->start(kLivenessPeriodMs);
  rules_timer_ = new QTimer(this);
  connect(rules_timer_, &QTimer::timeout, this, &CMainFrame::RulesTick);
  rules_timer_->start(kRulesPeriodMs);
  lists_timer_ = new QTimer(this);
  connect(lists_timer_, &QTimer::timeout, this, &CMainFrame::RefreshLists);
  lists_timer_->start(kListsPeriodMs);
  resize(1000, 680);
}

void CMainFrame::CreateActions() {
  QStyle* st = style();
  auto* restart =
      new QAction(st->standardIcon(QStyle::SP_BrowserReload), tr("&Restart service"), this);
  restart->setObjectName("restartService");
  restart->setStatusTip(tr("Stop and start the Kestrel server service"));
  connect(restart, &QAction::triggered, this, &CMainFrame::RestartService);
  auto* apply =
      new QAction(st->standardIcon(QStyle::SP_DialogApplyButton), tr("&Apply rules"), this);
  apply->setObjectName("applyRules");
  apply->setStatusTip(tr("Send the access rules to the service now"));
  connect(apply, &QAction::triggered, this, &CMainFrame::ApplyRules);
  auto* quit = new QAction(st->standardIcon(QStyle::SP_DialogCloseButton), tr("E&xit"), this);
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(quit);
  QMenu* service = menuBar()->addMenu(tr("&Service"));
  service->addAction(apply);
  service->addAction(restart);
  menuBar()->addMenu(tr("&Window"));
  menuBar()->addMenu(tr("&Help"));

  QToolBar* bar = addToolBar(tr("Standard"));
  bar->setObjectName("standardToolBar");
  bar->addAction(apply);
  bar->addAction(restart);
  bar->addSeparator();
  bar->addAction(quit);
}

QString CMainFrame::connectionText() const { return connection_pane_->text(); }

void CMainFrame::CheckLiveness() {
  if (!state_->service) {
    connection_pane_->setText(MessageText(Msg::kStatusCannotConnect));
    return;
  }
  state_->service->CheckLiveness([this](Msg id) { connection_pane_->setText(MessageText(id)); });
}

void CMainFrame::RulesTick() {
  if (state_->service) state_->service->RulesTick();
}

void CMainFrame::ApplyRules() {
  if (!state_->service) return;
  state_->service->SetRulesChanged();
  state_->service->RulesTick();
}

void CMainFrame::RestartService() {
  // No liveness test while the service stops and starts; the first one
  // after restores the connection.
  liveness_timer_->stop();
  CWaitDlg wait(this);
  RestartWait w;
  w.show = [&wait](Msg id) { wait.SetText(MessageText(id)); };
  w.close = [&wait] { wait.close(); };
  console::RestartService(state_->root, ui_, w);
  liveness_timer_->start(kLivenessPeriodMs);
}

}  // namespace kestrel::console
