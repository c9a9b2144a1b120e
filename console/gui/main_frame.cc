/*
 * Builds the console's main window. The Internet-objects tree and the programs list are dockable
 * panes, and the access-rules list fills the central MDI area. The window also has the menus,
 * toolbars and status bar. Three timers drive the service: a liveness check that updates the
 * status pane, a rules tick, and a periodic refill of the programs list. Window geometry, dock
 * state and colour scheme are saved to console.ini under the instance root, and are restored after
 * the panes and actions exist, because restoring needs them. Dialogs opened from here that change
 * what the service reads at start-up finish through RestartService.
 */
#include "console/gui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDockWidget>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "console/core/service_restart.h"
#include "console/gui/access_log_view.h"
#include "console/gui/message_texts.h"
#include "console/gui/options_dialog.h"
#include "console/gui/program_properties_sheet.h"
#include "console/gui/rules_view.h"
#include "console/gui/sites_in_categories_dialog.h"
#include "console/gui/usage_chart_view.h"
#include "console/gui/user_object_view.h"
#include "console/gui/view_tree.h"
#include "console/gui/wait_dialog.h"
#include "platform/instance.h"
#include "platform/registry.h"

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
  // With no instance root, layout_ stays null, and RestoreLayout and SaveLayout do nothing.
  if (!state_->root.empty()) {
    layout_ = std::make_unique<QSettings>(QString::fromStdString(state_->root + "/console.ini"),
                                          QSettings::IniFormat);
  }
  // The panes must exist first: CreateActions uses the docks' toggle actions and the rules list's
  // commands.
  CreatePanes();
  CreateActions();

  connection_pane_ = new QLabel(this);
  connection_pane_->setObjectName("connectionState");
  connection_pane_->setMinimumWidth(420);
  // The date is taken once, in the locale chosen at start-up, and is not updated while the console
  // runs.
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
  // This chains a signal to a signal: each tick emits RefreshLists, which the next connection
  // turns into a refill of the programs list.
  connect(lists_timer_, &QTimer::timeout, this, &CMainFrame::RefreshLists);
  lists_timer_->start(kListsPeriodMs);
  connect(this, &CMainFrame::RefreshLists, programs_, &CUserObjectView::Refill);
  // The default size is set before RestoreLayout, so a saved geometry overrides it.
  resize(1000, 680);
  // Restoring comes after CreateActions, because restoreState matches docks and toolbars by object
  // name and SetViewStyle checks the style actions.
  RestoreLayout();
  RefillPanes();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreatePanes() {
  tree_ = new CViewTree(&state_->db, this);
  objects_dock_ = new QDockWidget(tr("Internet Objects"), this);
  objects_dock_->setObjectName("internetObjects");
  objects_dock_->setWidget(tree_);
  addDockWidget(Qt::LeftDockWidgetArea, objects_dock_);
  // A resource change in the tree marks the rules as changed in the service, if one is connected,
  // and also refills the rules list below.
  connect(tree_, &CViewTree::RestartNeeded, this, &CMainFrame::RestartService);
  connect(tree_, &CViewTree::ResourcesChanged, this, [this] {
    if (state_->service) state_->service->SetRulesChanged();
  });

  programs_ = new CUserObjectView(&state_->db, this);
  programs_dock_ = new QDockWidget(tr("Programs & Computer"), this);
  programs_dock_->setObjectName("programsComputer");
  programs_dock_->setWidget(programs_);
  addDockWidget(Qt::BottomDockWidgetArea, programs_dock_);
  connect(programs_, &CUserObjectView::PropertiesRequested, this, &CMainFrame::ShowProperties);
  connect(programs_, &CUserObjectView::AccessLogRequested, this, &CMainFrame::ShowAccessLog);
  connect(programs_, &CUserObjectView::UsageRequested, this, &CMainFrame::ShowUsage);

  // The rules list in the middle.
  rules_ = new CViewRulesListCtrl(&state_->db, ui_, state_->service.get(), this);
  // The rules list shows resources and programs by name.
  connect(tree_, &CViewTree::ResourcesChanged, rules_, [this] { rules_->Refill(); });
  QMdiSubWindow* sub = mdi_->addSubWindow(rules_);
  sub->setWindowTitle(tr("Access rules"));
  // The frameless, maximized subwindow makes the rules list fill the whole central area.
  sub->setWindowFlags(Qt::FramelessWindowHint);
  sub->showMaximized();
}

void CMainFrame::RefillPanes() {
  programs_->Refill();
  tree_->Refill();
  rules_->Refill();
  // The message is posted with a zero-delay timer, because RefillPanes runs from the constructor
  // before the window is shown; the box then appears once the event loop is running.
  if (tree_->detectedStopped()) {
    QTimer::singleShot(0, this, [this] {
      QMessageBox::information(this, CaptionText(), MessageText(Msg::kTooManyDetectedSites));
    });
  }
}

void CMainFrame::RestoreLayout() {
  if (!layout_) return;
  // The mask keeps the index within the four schemes: a stored 6 becomes 2 (Navy).
  SetViewStyle(static_cast<ViewStyle>(layout_->value("style", 0).toInt() & 3));
  // The flag is removed along with the saved layout, so only this run uses the built-in layout and
  // the next one restores again.
  if (layout_->value("resetLayout", false).toBool()) {
    // "Set view to default" in the last run: the built-in layout this time.
    layout_->remove("geometry");
    layout_->remove("state");
    layout_->remove("resetLayout");
    return;
  }
  restoreGeometry(layout_->value("geometry").toByteArray());
  restoreState(layout_->value("state").toByteArray());
}

void CMainFrame::SaveLayout() {
  if (!layout_) return;
  layout_->setValue("style", static_cast<int>(style_));
  // After "Set view to default" in this run, the current geometry is not saved, so it cannot
  // overwrite the reset that the next start applies.
  if (layout_->value("resetLayout", false).toBool()) return;
  layout_->setValue("geometry", saveGeometry());
  layout_->setValue("state", saveState());
  layout_->sync();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Quitting from the Exit action goes through close, so the layout is saved on that path too.
  SaveLayout();
  QMainWindow::closeEvent(event);
}

void CMainFrame::SetViewStyle(ViewStyle style) {
  style_ = style;
  // Window, base, button, highlight and text of each scheme.
  struct Scheme {
    const char *window, *base, *button, *highlight, *text;
  };
  static constexpr Scheme kSchemes[] = {
      {"#dfe8f6", "#ffffff", "#c9d9ef", "#3d6fb6", "#000000"},  // Blue
      {"#3a3a3a", "#262626", "#4a4a4a", "#8a8a8a", "#f0f0f0"},  // Black
      {"#1f2f4f", "#eef2f8", "#31466e", "#f0a830", "#ffffff"},  // Navy
      {"#e8e8ea", "#ffffff", "#d6d6da", "#7a7f8c", "#000000"},  // Moon
  };
  // The same mask as in RestoreLayout keeps an out-of-range value inside the table.
  const Scheme& s = kSchemes[static_cast<int>(style) & 3];
  QPalette p;
  p.setColor(QPalette::Window, QColor(s.window));
  p.setColor(QPalette::Button, QColor(s.button));
  p.setColor(QPalette::Base, QColor(s.base));
  p.setColor(QPalette::Highlight, QColor(s.highlight));
  p.setColor(QPalette::WindowText, QColor(s.text));
  p.setColor(QPalette::ButtonText, QColor(s.text));
  // Text on the base stays dark on a light base and light on a dark one.
  p.setColor(QPalette::Text, QColor(s.base).lightness() > 128 ? Qt::black : Qt::white);
  setPalette(p);
  // The guard covers any call made before CreateActions has built the group; otherwise the menu
  // check follows the style, however it was chosen.
  if (styles_ != nullptr) styles_->actions().at(static_cast<int>(style) & 3)->setChecked(true);
}

void CMainFrame::SetViewToDefault() {
  if (layout_) {
    // Only the flag is written here; the default layout is applied at the next start, as the
    // message tells the user.
    layout_->setValue("resetLayout", true);
    layout_->sync();
  }
  QMessageBox::information(this, CaptionText(), MessageText(Msg::kViewSetToDefault));
}

void CMainFrame::ShowSitesInCategories() {
  CSiteInCat dialog(&state_->db, this);
  // The service reads the category sites only when it starts.
  if (dialog.exec() == QDialog::Accepted) RestartService();
}

void CMainFrame::ShowOptions() {
  COptions dialog(
      platform::Registry(platform::RegistryFilePath(state_->root)), [this] { RestartService(); },
      this);
  dialog.exec();
}

void CMainFrame::ShowProperties(uint32_t user_id) {
  CProgramPropertySheet sheet(&state_->db, state_->service.get(), user_id, this);
  // Only an accepted sheet can have changed the programs, so only then is the list refilled.
  if (sheet.exec() == QDialog::Accepted) programs_->Refill();
}

void CMainFrame::ShowAccessLog(uint32_t user_id) {
  CHostMonitor log(
      &state_->db, user_id, [this] { RestartService(); }, this);
  log.exec();
}

void CMainFrame::ShowUsage(uint32_t user_id, const QString& name) {
  CUsageChartView view(&state_->db, user_id, name, this);
  view.exec();
}

QString CMainFrame::AboutText() const {
  return tr("Kestrel") + "\n" + tr("Version of update: ") +
         QString::fromStdString(state_->settings.version);
}

void CMainFrame::ShowAbout() { QMessageBox::about(this, tr("About Kestrel"), AboutText()); }

QString CMainFrame::ManualUrl() const {
  return QString::fromStdString(state_->settings.manual_url);
}

void CMainFrame::OpenManual() { QDesktopServices::openUrl(QUrl(ManualUrl())); }

void CMainFrame::CreateActions() {
  QStyle* st = style();
  // Each action is a single object shared by several menus and toolbars, so its state is the same
  // everywhere it appears.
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
  auto* apply_silently = new QAction(tr("Apply rules &silently"), this);
  apply_silently->setObjectName("applyRulesSilently");
  apply_silently->setStatusTip(tr("Send the access rules to the service now, without a message"));
  connect(apply_silently, &QAction::triggered, this, &CMainFrame::ApplyRulesSilently);
  auto* quit = new QAction(st->standardIcon(QStyle::SP_DialogCloseButton), tr("E&xit"), this);
  quit->setShortcut(QKeySequence::Quit);
  // Exit closes the window, which runs closeEvent and saves the layout.
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QToolBar* bar = addToolBar(tr("Standard"));
  bar->setObjectName("standardToolBar");
  bar->addAction(apply);
  bar->addAction(restart);
  bar->addSeparator();
  bar->addAction(quit);
  main_toolbar_ = bar;
  rules_toolbar_ = addToolBar(tr("Rules"));
  rules_toolbar_->setObjectName("CRulesToolBar");
  rules_toolbar_->addAction(apply);
  rules_toolbar_->addSeparator();
  // The rules list supplies its own commands; the same actions also appear in the Rules menu
  // below.
  rules_toolbar_->addActions(rules_->commands());

  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(quit);

  QMenu* view = menuBar()->addMenu(tr("&View"));
  QAction* objects = objects_dock_->toggleViewAction();
  objects->setText(tr("Internet Objects"));
  objects->setObjectName("viewObjects");
  QAction* programs = programs_dock_->toggleViewAction();
  programs->setText(tr("Programs & Computer"));
  programs->setObjectName("viewPrograms");
  QAction* main_bar = main_toolbar_->toggleViewAction();
  main_bar->setText(tr("Main toolbar"));
  QAction* rules_bar = rules_toolbar_->toggleViewAction();
  rules_bar->setText(tr("Rules toolbar"));
  auto* status = new QAction(tr("Status string"), this);
  status->setObjectName("viewStatus");
  status->setCheckable(true);
  status->setChecked(true);
  // The status bar starts visible, so the checked state matches it.
  connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  view->addActions({objects, programs, main_bar, rules_bar, status});
  QMenu* styles = view->addMenu(tr("View Styles"));
  styles_ = new QActionGroup(this);
  const QString names[] = {tr("Blue"), tr("Black"), tr("Navy"), tr("Moon")};
  for (int i = 0; i < 4; ++i) {
    QAction* a = styles->addAction(names[i]);
    a->setCheckable(true);
    // style_ still holds its initial value here, because RestoreLayout has not run yet.
    a->setChecked(static_cast<int>(style_) == i);
    styles_->addAction(a);
    // Each action captures its own index, 0 to 3, in the same order as kSchemes and names.
    connect(a, &QAction::triggered, this, [this, i] { SetViewStyle(static_cast<ViewStyle>(i)); });
  }
  view->addSeparator();
  QAction* reset = view->addAction(tr("Set view to default"));
  reset->setObjectName("setViewToDefault");
  connect(reset, &QAction::triggered, this, &CMainFrame::SetViewToDefault);

  // The rules' commands, as the list's context menu has them.
  QMenu* rules = menuBar()->addMenu(tr("&Rules"));
  rules->setObjectName("rulesMenu");
  rules->addActions(rules_->commands());
  rules->addSeparator();
  rules->addAction(apply);
  rules->addAction(apply_silently);

  QMenu* service = menuBar()->addMenu(tr("&Service"));
  QAction* sites = service->addAction(tr("Sites in Categories"));
  sites->setObjectName("sitesInCategories");
  connect(sites, &QAction::triggered, this, &CMainFrame::ShowSitesInCategories);
  QAction* options = service->addAction(tr("Options"));
  options->setObjectName("options");
  connect(options, &QAction::triggered, this, &CMainFrame::ShowOptions);
  service->addSeparator();
  service->addAction(apply);
  service->addAction(apply_silently);
  service->addAction(restart);
  menuBar()->addMenu(tr("&Window"));
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  QAction* about = help->addAction(tr("About"));
  about->setObjectName("about");
  connect(about, &QAction::triggered, this, &CMainFrame::ShowAbout);
  QAction* manual = help->addAction(tr("Manual"));
  manual->setObjectName("manual");
  connect(manual, &QAction::triggered, this, &CMainFrame::OpenManual);
}

QString CMainFrame::connectionText() const { return connection_pane_->text(); }

void CMainFrame::CheckLiveness() {
  if (!state_->service) {
    connection_pane_->setText(MessageText(Msg::kStatusCannotConnect));
    return;
  }
  // Without a service, the text is set directly; otherwise the service reports its state through
  // the callback as a message id.
  state_->service->CheckLiveness([this](Msg id) { connection_pane_->setText(MessageText(id)); });
}

void CMainFrame::RulesTick() {
  if (state_->service) state_->service->RulesTick();
}

QTreeWidget* CMainFrame::rulesList() const { return rules_; }

void CMainFrame::ApplyRules() { rules_->Apply(); }

void CMainFrame::ApplyRulesSilently() { rules_->ApplySilently(); }

void CMainFrame::RestartService() {
  // No liveness test while the service stops and starts; the first one
  // after restores the connection.
  liveness_timer_->stop();
  CWaitDlg wait(this);
  RestartWait w;
  // Both callbacks capture the local wait dialog by reference, so they are valid only during the
  // restart call below.
  w.show = [&wait](Msg id) { wait.SetText(MessageText(id)); };
  w.close = [&wait] { wait.close(); };
  // The call is qualified with the namespace so that it reaches the free function; unqualified, it
  // would name this member and call itself.
  console::RestartService(state_->root, ui_, w);
  liveness_timer_->start(kLivenessPeriodMs);
}

}  // namespace kestrel::console
