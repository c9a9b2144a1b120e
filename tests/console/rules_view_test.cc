// The access rules list and the rule properties dialog offscreen on a real
// SQLite database: drags carrying what the program list, the "My Computer"
// list and the resource tree give their own drags (each source model's
// mimeData), sent to the list's viewport as enter, move and drop events; the
// commands with their message boxes; the nine tabs and the removals on OK.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/core/rule_edits.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/program_table_model.h"
#include "console/gui/qt_console_ui.h"
#include "console/gui/rule_properties_dialog.h"
#include "console/gui/rules_view.h"
#include "console/gui/user_object_view.h"
#include "console/gui/view_tree.h"
#include "tests/db_fixture.h"

namespace kestrel::console {

// Each slot runs against one SQLite instance opened in initTestCase and shared through db_; init
// empties the tables before every slot, so each slot starts with no rules, users or resources.
class RulesViewTest : public QObject {
  Q_OBJECT

 private:
  // The result set is not read, so this serves for INSERT and DELETE statements.
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  // Reads column 1 of the first row, so it suits COUNT(*) and also any single-value select, such
  // as the Type of one rule.
  int Count(const std::string& sql) {
    db_.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db_.Int(1);
  }
  // Answers the message box the next blocking call opens (Yes or OK) and
  // keeps its text.
  void AnswerNextMessageBox(QString* text) {
    // The zero-delay timer fires only once an event loop runs, which here is the modal box's own
    // loop, so this must be armed before the call that opens the box. If no modal box is active
    // then, text keeps its old value, which is why callers clear it before arming.
    QTimer::singleShot(0, this, [text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      *text = box->text();
      // A confirmation box is answered Yes; a box without a Yes button, such as an information
      // box, is accepted.
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        yes->click();
      } else {
        box->accept();
      }
    });
  }
  // Enter, move and drop at pos in the list's viewport; the row highlighted
  // while the pointer was there.
  int DragAndDrop(CViewRulesListCtrl* list, QMimeData* data, QPoint pos) {
    // Item views handle drag events on their viewport, so the events go there and pos is in
    // viewport coordinates.
    QWidget* vp = list->viewport();
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    // Read between move and drop: the move sets the highlighted row, and the drop clears it again
    // to -1.
    int highlighted = list->dropRow();
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    return highlighted;
  }
  static QPoint RowCentre(CViewRulesListCtrl* list, int row) {
    // visualItemRect is in viewport coordinates, matching the events sent by DragAndDrop.
    return list->visualItemRect(list->topLevelItem(row)).center();
  }
  // Below every row.
  static QPoint EmptySpace(CViewRulesListCtrl* list) {
    // Lies below the last row only while the rows fill less than the viewport height, as with the
    // single row and the 700x400 size in the drag test.
    return QPoint(20, list->viewport()->height() - 5);
  }
  QModelIndex Find(QAbstractItemModel* model, const QString& text) {
    // MatchRecursive searches every branch from the first top-level index; only the first exact
    // hit is kept, and an invalid index means no match.
    QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                         Qt::MatchRecursive | Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.front();
  }

  // Created in initTestCase and deleted in cleanupTestCase, after db_ has disconnected from it.
  testing::DbInstance* instance_ = nullptr;
  db::ConsoleDb db_;

 private slots:
  void initTestCase() {
    instance_ = new testing::DbInstance;
    std::string error;
    QVERIFY2(instance_->AddSqlite("kestrel", &error), error.c_str());
    // ConnectLocal returns 1 on success.
    QCOMPARE(db_.ConnectLocal("kestrel"), 1);
  }
  void cleanupTestCase() {
    // The connection is closed before the instance it was opened on is deleted.
    db_.Disconnect();
    delete instance_;
  }
  void init() {
    // Counts in the slots assume empty tables, but row ids may keep growing across slots, so the
    // tests look ids up rather than assuming them.
    for (const char* sql : {"DELETE FROM users", "DELETE FROM _AccessRules",
                            "DELETE FROM _RuleObjects", "DELETE FROM _RuleResources",
                            "DELETE FROM _Domains", "DELETE FROM _Times", "DELETE FROM _Words"}) {
      Run(sql);
    }
  }

  void dragsFromTheRealSourcesAddOnceAndEmptySpaceMakesARule() {
    Run("INSERT INTO users (fullname, username, group_id) VALUES ('browser', '/bin/browser', "
        "80)");
    Run("INSERT INTO _Domains (\"domain\") VALUES ('example.com')");
    // Three rows of one group; the tree shows them as the single entry searched for below, and a
    // drop of that entry yields one rule resource per row.
    for (int day : {1, 3, 5}) {
      Run("INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (" +
          std::to_string(day) + ", '09:00', '17:00', 12)");
    }
    // A fresh rule shows "My computer" as its object and "ANY" as its resource.
    CreateRule(&db_);
    CUserObjectView programs(&db_);
    programs.Refill();
    CViewTree tree(&db_);
    tree.Refill();
    QtConsoleUi ui;
    ServiceConnection service(instance_->root(), &ui);
    CViewRulesListCtrl list(&db_, &ui, &service);
    // The height leaves empty space below the only row for the later drop.
    list.resize(700, 400);
    list.show();
    list.Refill();
    QCOMPARE(list.topLevelItemCount(), 1);
    QCOMPARE(list.topLevelItem(0)->text(1), QString("My computer"));
    QCOMPARE(list.topLevelItem(0)->text(2), QString("ANY"));

    // A program onto the rule, twice: highlighted as the target, added once.
    QAbstractItemModel* program_model = programs.programList()->model();
    QVERIFY(program_model->flags(program_model->index(0, 0)) & Qt::ItemIsDragEnabled);
    for (int i = 0; i < 2; ++i) {
      // The mime data covers two columns of the same program row; the test expects one rule
      // object, not two.
      std::unique_ptr<QMimeData> data(
          program_model->mimeData({program_model->index(0, 0), program_model->index(0, 1)}));
      QVERIFY(data != nullptr);
      // Row 0 is highlighted while over it, and the highlight is gone after the drop; the second
      // drop must not add a duplicate.
      QCOMPARE(DragAndDrop(&list, data.get(), RowCentre(&list, 0)), 0);
      QCOMPARE(list.dropRow(), -1);
    }
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleObjects WHERE type = 1"), 1);
    // Column 1 now shows the program name in place of "My computer".
    QCOMPARE(list.topLevelItem(0)->text(1), QString("browser"));

    // "My computer" of the other tab: the group.
    QAbstractItemModel* groups = programs.computerList()->model();
    QVERIFY(groups->rowCount() > 0);
    std::unique_ptr<QMimeData> group(groups->mimeData({groups->index(0, 0)}));
    DragAndDrop(&list, group.get(), RowCentre(&list, 0));
    // The group drop adds a rule object of a different type from the program's.
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleObjects WHERE type = 2"), 1);

    // A domain from the tree, twice onto the rule.
    QAbstractItemModel* tree_model = tree.model();
    QModelIndex domain = Find(tree_model, "example.com");
    QVERIFY(domain.isValid());
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<QMimeData> data(tree_model->mimeData({domain}));
      DragAndDrop(&list, data.get(), RowCentre(&list, 0));
    }
    // Two drops of the same domain still leave one rule resource.
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 1"), 1);
    QCOMPARE(list.topLevelItem(0)->text(2), QString("example.com"));

    // A branch carries nothing.
    QModelIndex branch = Find(tree_model, "Domain names");
    QVERIFY(branch.isValid());
    // A branch node yields no mime data, so it cannot be dragged.
    QVERIFY(tree_model->mimeData({branch}) == nullptr);

    // A time interval onto empty space: a new granting rule with the whole
    // group and nothing else; no rules-changed flag.
    QModelIndex time = Find(tree_model, "MON WED FRI from 09:00 to 17:00");
    QVERIFY(time.isValid());
    std::unique_ptr<QMimeData> data(tree_model->mimeData({time}));
    // No row is under empty space, so nothing is highlighted; the drop makes a second rule.
    QCOMPARE(DragAndDrop(&list, data.get(), EmptySpace(&list)), -1);
    QCOMPARE(list.topLevelItemCount(), 2);
    QCOMPARE(list.topLevelItem(1)->text(1), QString("My computer"));
    QCOMPARE(list.topLevelItem(1)->text(2), QString("MON WED FRI from 09:00 to 17:00"));
    // Each list item keeps its rule id in column 0 under Qt::UserRole.
    uint32_t rule = list.topLevelItem(1)->data(0, Qt::UserRole).toUInt();
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 6 AND rule_id = " +
                   std::to_string(rule)),
             3);
    // Three rows of that type, and three rows in all, so the new rule holds only the time entries.
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources WHERE rule_id = " + std::to_string(rule)),
             3);
    // Count reads the first column, so it returns the new rule's Type here.
    QCOMPARE(Count("SELECT Type FROM _AccessRules WHERE rule_id = " + std::to_string(rule)), 0);
    QVERIFY(!service.rules_changed());

    // Something that is not ours is refused.
    QMimeData text;
    text.setText("example.com");
    QDragEnterEvent enter(RowCentre(&list, 0), Qt::CopyAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    // Plain text is refused already at drag enter.
    QVERIFY(!enter.isAccepted());
  }

  void commandsShowTheirMessagesAndImages() {
    CreateRule(&db_);
    CreateRule(&db_);
    QtConsoleUi ui;
    ServiceConnection service(instance_->root(), &ui);
    CViewRulesListCtrl list(&db_, &ui, &service);
    // Gives the message boxes a parent in the shown list, so that activeModalWidget finds them.
    ui.set_parent(&list);
    list.show();
    list.Refill();
    // Nine commands in all; the toolbar test below checks that each of them is placed.
    QCOMPARE(list.commands().size(), 9);
    // Without a selection.
    QString shown;
    AnswerNextMessageBox(&shown);
    // No current item yet, so Move up only shows the select-a-rule message.
    list.action(CViewRulesListCtrl::kMoveUp)->trigger();
    QCOMPARE(shown, MessageText(Msg::kSelectRule));
    QVERIFY(service.rules_changed());
    // Deny, disable: the images; move the disabled rule down.
    list.setCurrentItem(list.topLevelItem(0));
    list.action(CViewRulesListCtrl::kDeny)->trigger();
    // Equal cache keys mean the item shows the same image the list hands out for that state.
    QCOMPARE(list.topLevelItem(0)->icon(0).cacheKey(),
             CViewRulesListCtrl::Image(RuleImage::kDeny).cacheKey());
    list.action(CViewRulesListCtrl::kDisable)->trigger();
    QCOMPARE(list.topLevelItem(0)->icon(0).cacheKey(),
             CViewRulesListCtrl::Image(RuleImage::kDisabled).cacheKey());
    list.action(CViewRulesListCtrl::kMoveDown)->trigger();
    // The selection follows the moved rule to row 1.
    QCOMPARE(list.selectedRow(), 1);
    QCOMPARE(list.topLevelItem(1)->icon(0).cacheKey(),
             CViewRulesListCtrl::Image(RuleImage::kDisabled).cacheKey());
    shown.clear();
    AnswerNextMessageBox(&shown);
    // Row 1 is now the last, so moving down again only reports that the rule is at the bottom.
    list.action(CViewRulesListCtrl::kMoveDown)->trigger();
    QCOMPARE(shown, MessageText(Msg::kRuleAtBottom));
    // Delete asks; Yes removes.
    shown.clear();
    AnswerNextMessageBox(&shown);
    // The helper clicks Yes, so the selected rule is deleted and one rule remains.
    list.action(CViewRulesListCtrl::kDelete)->trigger();
    QCOMPARE(shown, MessageText(Msg::kConfirmDeleteRule));
    QCOMPARE(list.topLevelItemCount(), 1);
    // The announced apply, without a service to reach: the flag is cleared
    // and the message shown.
    shown.clear();
    AnswerNextMessageBox(&shown);
    // Apply also shows a message, so the answer is armed first.
    list.Apply();
    QCOMPARE(shown, MessageText(Msg::kPolicyAccepted));
    QVERIFY(!service.rules_changed());
  }

  void propertiesDialogRemovesWhatWasTakenOutOnOk() {
    Run("INSERT INTO users (fullname, username) VALUES ('mail', '/bin/mail')");
    Run("INSERT INTO _Words (word) VALUES ('casino')");
    Run("INSERT INTO _Words (word) VALUES ('poker')");
    // Two days of one group, shown in the dialog as the single entry "SAT SUN from 10:00 to
    // 12:00".
    for (int day : {6, 7}) {
      Run("INSERT INTO _Times (dayofweek, starttime, stoptime, group_id) VALUES (" +
          std::to_string(day) + ", '10:00', '12:00', 3)");
    }
    uint32_t rule = CreateRule(&db_);
    std::vector<uint32_t> words, times;
    db_.ExecuteSql("SELECT MIN(word_id) FROM _Words", db::kFetchFirst);
    words.push_back(static_cast<uint32_t>(db_.Int(1)));
    db_.ExecuteSql("SELECT MAX(word_id) FROM _Words", db::kFetchFirst);
    words.push_back(static_cast<uint32_t>(db_.Int(1)));
    db_.ExecuteSql("SELECT MIN(time_id) FROM _Times", db::kFetchFirst);
    // Only one of the group's two time rows is attached, yet the dialog shows the group as one
    // entry.
    times.push_back(static_cast<uint32_t>(db_.Int(1)));
    AddRuleResources(&db_, rule, ResourceKind::kWord, words);
    AddRuleResources(&db_, rule, ResourceKind::kTime, times);
    db_.ExecuteSql("SELECT MAX(user_id) FROM users", db::kFetchFirst);
    // MAX(user_id) is the only user inserted in this slot, the mail program.
    AddRuleObjects(&db_, rule, db::RuleObjectKind::kProgram, {static_cast<uint32_t>(db_.Int(1))});

    // Expected title and row count of every tab, in tab order; URL parts has two rows for the two
    // words.
    struct Tab {
      const char* title;
      int rows;
    } tabs[] = {{"Categories", 1},         {"Domains", 1},        {"Detected sites", 1},
                {"User defined sites", 1}, {"Subnets", 1},        {"Protocols", 1},
                {"URL parts", 2},          {"Time of access", 1}, {"Internet programs", 1}};
    {
      CRulesDlg dialog(&db_, rule);
      QCOMPARE(dialog.windowTitle(), QString("Rule properties"));
      QCOMPARE(dialog.tabs()->count(), CRulesDlg::kTabCount);
      for (int i = 0; i < CRulesDlg::kTabCount; ++i) {
        QCOMPARE(dialog.tabs()->tabText(i), QString(tabs[i].title));
        QCOMPARE(dialog.list(i)->topLevelItemCount(), tabs[i].rows);
      }
      QCOMPARE(dialog.list(0)->topLevelItem(0)->text(0), QString("ANY"));
      QCOMPARE(dialog.list(7)->topLevelItem(0)->text(0), QString("SAT SUN from 10:00 to 12:00"));
      // "ANY" cannot be removed; one word, the time group and the program
      // can. Cancel keeps everything.
      for (int tab : {0, 6, 7, 8}) {
        // DeleteSelected works on the current tab, so the tab is switched before the item is
        // selected.
        dialog.tabs()->setCurrentIndex(tab);
        dialog.list(tab)->topLevelItem(0)->setSelected(true);
        dialog.DeleteSelected();
      }
      QCOMPARE(dialog.list(0)->topLevelItem(0)->text(0), QString("ANY"));
      QCOMPARE(dialog.list(6)->topLevelItemCount(), 1);
      // Removing the time group leaves "ANY" in its place.
      QCOMPARE(dialog.list(7)->topLevelItem(0)->text(0), QString("ANY"));
      // Rejecting writes nothing back; the count below still finds every rule resource row.
      dialog.reject();
    }
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources"), 4);
    CRulesDlg dialog(&db_, rule);
    for (int tab : {6, 7, 8}) {
      dialog.tabs()->setCurrentIndex(tab);
      dialog.list(tab)->topLevelItem(0)->setSelected(true);
      dialog.DeleteSelected();
    }
    // Only accept writes the removals made in this second dialog to the database.
    dialog.accept();
    // The time resource is gone and one of the two words remains.
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 6"), 0);
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleResources WHERE type = 7"), 1);
    // The removed program was the rule's only object.
    QCOMPARE(Count("SELECT COUNT(*) FROM _RuleObjects"), 0);
  }

  void mainWindowCarriesTheRulesCommands() {
    CreateRule(&db_);
    // The frame gets its own connection to the same database through the state.
    ConsoleState state;
    state.root = instance_->root();
    QCOMPARE(state.db.ConnectLocal("kestrel"), 1);
    QtConsoleUi ui;
    auto frame = std::make_unique<CMainFrame>(&state, &ui);
    QCOMPARE(frame->rulesList()->topLevelItemCount(), 1);
    // The toolbar and the menu are found by their object names.
    auto* toolbar = frame->findChild<QToolBar*>("CRulesToolBar");
    QVERIFY(toolbar != nullptr);
    // Every command of the rules view must also be on the toolbar.
    for (QAction* command : frame->rulesView()->commands()) {
      QVERIFY(toolbar->actions().contains(command));
    }
    auto* menu = frame->findChild<QMenu*>("rulesMenu");
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().at(0)->text(), QString("Grant access"));
    // The command id travels in the action's data and is compared with a fixed value.
    QCOMPARE(menu->actions().at(0)->data().toInt(), 32797);
    // Destroys the frame while state and ui, which it was given, are still alive.
    frame.reset();
  }
};

}  // namespace kestrel::console

// QTEST_MAIN creates the QApplication the widgets need; the moc include is needed because the
// Q_OBJECT class is declared in this .cc file.
QTEST_MAIN(kestrel::console::RulesViewTest)
#include "rules_view_test.moc"
