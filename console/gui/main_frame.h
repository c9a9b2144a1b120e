// CMainFrame: the console's main window. A multiple-document area in the
// middle, dock areas on every side for the panes, the standard toolbar and
// the status bar, whose first pane shows the state of the connection to the
// service. Its timers drive the service connection: the liveness test every
// second, the rules timer and the lists timer every minute.
#pragma once

#include <QMainWindow>
#include <memory>

#include "console/core/startup.h"

class QActionGroup;
class QDockWidget;
class QLabel;
class QMdiArea;
class QSettings;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace kestrel::console {

inline constexpr int kLivenessPeriodMs = 1000;
inline constexpr int kRulesPeriodMs = 60000;
inline constexpr int kListsPeriodMs = 60000;

class CUserObjectView;
class CViewRulesListCtrl;
class CViewTree;

// The colour schemes of the "View Styles" menu.
enum class ViewStyle { kBlue, kBlack, kNavy, kMoon };

class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(ConsoleState* state, ConsoleUi* ui, QWidget* parent = nullptr);
  ~CMainFrame() override;
  QString connectionText() const;
  QMdiArea* mdiArea() const { return mdi_; }
  CViewTree* resourceTree() const { return tree_; }
  CUserObjectView* programsView() const { return programs_; }
  QTreeWidget* rulesList() const;
  CViewRulesListCtrl* rulesView() const { return rules_; }
  QDockWidget* objectsPane() const { return objects_dock_; }
  QDockWidget* programsPane() const { return programs_dock_; }
  ViewStyle viewStyle() const { return style_; }
  // The text of the About box.
  QString AboutText() const;
  // The manual's address: the registry value "ManualUrl", or the one the
  // package installs.
  QString ManualUrl() const;

 public slots:
  // The liveness test: one call, the status pane shows the result.
  void CheckLiveness();
  // The rules timer: sends the rules when they changed.
  void RulesTick();
  // Stops and starts the service with the wait dialog.
  void RestartService();
  // Sends the rules at once, then says so.
  void ApplyRules();
  // Sends the rules at once without a message.
  void ApplyRulesSilently();
  // Reads the program list and the resource tree again.
  void RefillPanes();
  void SetViewStyle(ViewStyle style);
  // Marks the layout for reset at the next start.
  void SetViewToDefault();
  void ShowSitesInCategories();
  void ShowOptions();
  // The program's property sheet, its access log (0: all programs) and its
  // usage charts (0: the whole computer).
  void ShowProperties(uint32_t user_id);
  void ShowAccessLog(uint32_t user_id);
  void ShowUsage(uint32_t user_id, const QString& name);
  void ShowAbout();
  void OpenManual();

 signals:
  // Every minute: the panes refresh the program and group lists.
  void RefreshLists();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreatePanes();
  // The window layout of the last run, unless it was marked for reset.
  void RestoreLayout();
  void SaveLayout();

  ConsoleState* state_;
  ConsoleUi* ui_;
  QMdiArea* mdi_;
  QLabel* connection_pane_;
  QLabel* date_pane_;
  QTimer* liveness_timer_;
  QTimer* rules_timer_;
  QTimer* lists_timer_;
  CViewTree* tree_ = nullptr;
  CUserObjectView* programs_ = nullptr;
  CViewRulesListCtrl* rules_ = nullptr;
  QDockWidget* objects_dock_ = nullptr;
  QDockWidget* programs_dock_ = nullptr;
  QToolBar* main_toolbar_ = nullptr;
  QToolBar* rules_toolbar_ = nullptr;
  QActionGroup* styles_ = nullptr;
  ViewStyle style_ = ViewStyle::kBlue;
  std::unique_ptr<QSettings> layout_;  // null without an instance root
};

}  // namespace kestrel::console
