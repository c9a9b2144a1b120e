// CViewRulesListCtrl: the access rules list in the middle of the main
// window. One row per rule in the order the service evaluates them, with
// its image (grant, deny, disabled), the programs and the resources; the
// commands of the context menu, the rules toolbar (CRulesToolBar) and the
// main window's menu; programs and resources dropped from the other panes.
#pragma once

#include <QTreeWidget>
#include <memory>

#include "console/core/rule_edits.h"

class QAction;

namespace kestrel::console {

class CViewRulesListCtrl final : public QTreeWidget {
  Q_OBJECT

 public:
  // The commands, numbered as the console's command table.
  enum Command {
    kCreate = 32789,
    kDelete = 32790,
    kMoveUp = 32791,
    kMoveDown = 32792,
    kDeny = 32794,
    kProperties = 32795,
    kGrant = 32797,
    kDisable = 32815,
    kEnable = 32816,
  };

  // service may be null; the commands then keep no rules-changed flag.
  CViewRulesListCtrl(db::ConsoleDb* db, ConsoleUi* ui, ServiceConnection* service,
                     QWidget* parent = nullptr);
  ~CViewRulesListCtrl() override;

  // The command's action (with the command's number as its data).
  QAction* action(Command command) const;
  // Every command in the order of the context menu.
  QList<QAction*> commands() const { return commands_; }
  RulesEditor* editor() { return editor_.get(); }
  // The selected row, -1 when none.
  int selectedRow() const;
  // The row highlighted as the target of the drag in progress, -1 when none.
  int dropRow() const { return drop_row_; }
  // The image of the three a row shows.
  static QIcon Image(RuleImage image);

 public slots:
  // Reads the rules again; row is selected afterwards when it is a row.
  void Refill(int row = -1);
  void Grant();
  void Deny();
  void Enable();
  void Disable();
  void Create();
  void Delete();
  void MoveUp();
  void MoveDown();
  void ShowProperties();
  // Sends the rules now: with the message, or silently.
  void Apply();
  void ApplySilently();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddCommand(Command command, const QString& text, QIcon icon,
                      void (CViewRulesListCtrl::*slot)());
  void HighlightDropRow(int row);
  int RowAt(const QPoint& pos) const;

  db::ConsoleDb* db_;
  std::unique_ptr<RulesEditor> editor_;
  QList<QAction*> commands_;
  int drop_row_ = -1;
};

}  // namespace kestrel::console
