// The resource dialogs and the main window's panes offscreen on a real SQLite
// database: each dialog's validation messages (the dialog stays open), what
// OK stores, and the main window's commands and messages.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDockWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "console/core/resource_edits.h"
#include "console/gui/category_dialog.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/name_dialog.h"
#include "console/gui/program_table_model.h"
#include "console/gui/protocol_dialog.h"
#include "console/gui/qt_console_ui.h"
#include "console/gui/site_dialog.h"
#include "console/gui/sites_in_categories_dialog.h"
#include "console/gui/subnet_dialog.h"
#include "console/gui/time_dialog.h"
#include "console/gui/user_object_view.h"
#include "console/gui/view_tree.h"
#include "tests/db_fixture.h"

namespace kestrel::console {

// The slots run in declaration order on one SQLite database made in initTestCase, so later slots
// see rows that earlier ones stored.
class ResourceDialogsTest : public QObject {
  Q_OBJECT

 private:
  // Answers the message box that the next blocking call opens (OK or Yes)
  // and keeps its text.
  void AnswerNextMessageBox(QString* text) {
    // A zero timer fires inside the nested event loop of the modal box that the following call
    // opens, which is what lets the test answer a box it is blocked on. If no modal widget is
    // active when it fires, it does nothing and the text stays unchanged.
    QTimer::singleShot(0, this, [text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      *text = box->text();
      // Question boxes are answered Yes; boxes without a Yes button, such as information boxes,
      // are simply accepted.
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        yes->click();
      } else {
        box->accept();
      }
    });
  }
  // Presses OK on a dialog and answers a message box if one opens; the
  // message shown (empty if none).
  QString PressOk(QDialog* dialog) {
    // The result is reset to Rejected so that an OK the dialog's validation refuses can be told
    // apart from an accepted one. If no box opens, processEvents lets the timer run and find no
    // modal widget, so the empty string is returned.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    QString shown;
    AnswerNextMessageBox(&shown);
    dialog->accept();
    QCoreApplication::processEvents();
    return shown;
  }
  int Count(const char* sql) {
    db_.ExecuteSql(sql, db::kFetchFirst);
    return db_.Int(1);
  }
  // Expected messages come from the same message table the dialogs use, so the comparisons follow
  // its texts.
  static QString Text(Msg id) { return MessageText(id); }

  testing::DbInstance* instance_ = nullptr;
  db::ConsoleDb db_;

 private slots:
  // The instance is owned through a raw pointer and deleted in cleanupTestCase, after the
  // connection is closed.
  void initTestCase() {
    instance_ = new testing::DbInstance;
    std::string error;
    QVERIFY2(instance_->AddSqlite("kestrel", &error), error.c_str());
    QCOMPARE(db_.ConnectLocal("kestrel"), 1);
  }
  void cleanupTestCase() {
    db_.Disconnect();
    delete instance_;
  }

  // An empty name shows kEnterDomain and keeps the dialog open. A duplicate shows kDuplicateDomain
  // and stores nothing. A dialog opened with the stored id gets the properties title and the saved
  // name.
  void domainDialogRefusesEmptyAndDuplicateNames() {
    CNameDlg add(CNameDlg::Kind::kDomain, &db_, 0);
    QCOMPARE(add.windowTitle(), QString("Add new domain"));
    QCOMPARE(PressOk(&add), Text(Msg::kEnterDomain));
    QVERIFY(add.isVisible());
    add.nameEdit()->setText("example.com");
    QCOMPARE(PressOk(&add), QString());
    QCOMPARE(add.result(), int(QDialog::Accepted));
    CNameDlg again(CNameDlg::Kind::kDomain, &db_, 0);
    again.nameEdit()->setText("example.com");
    QCOMPARE(PressOk(&again), Text(Msg::kDuplicateDomain));
    QVERIFY(again.isVisible());
    QCOMPARE(Count("SELECT COUNT(*) FROM _Domains WHERE \"domain\" = 'example.com'"), 1);
    CNameDlg edit(CNameDlg::Kind::kDomain, &db_, add.storedId());
    QCOMPARE(edit.windowTitle(), QString("Domain properties"));
    QCOMPARE(edit.nameEdit()->text(), QString("example.com"));
  }

  void wordDialogStoresTheWord() {
    CNameDlg add(CNameDlg::Kind::kWord, &db_, 0);
    QCOMPARE(add.windowTitle(), QString("Add new URL part"));
    add.nameEdit()->setText("poker");
    QCOMPARE(PressOk(&add), QString());
    QCOMPARE(Count("SELECT COUNT(*) FROM _Words WHERE word = 'poker'"), 1);
  }

  void siteDialogChecksNameAndAddresses() {
    CHostsDlg add(&db_, 0, false);
    QCOMPARE(PressOk(&add), Text(Msg::kEnterHost));
    QVERIFY(add.isVisible());
    // Nothing to resolve: the address message.
    QString shown;
    AnswerNextMessageBox(&shown);
    add.Resolve();
    QCOMPARE(shown, Text(Msg::kHostNotResolved));
    add.addressEdit()->setText("10.0.0.1");
    add.AddManual();
    add.addressEdit()->setText("10.0.0.1");
    shown.clear();
    AnswerNextMessageBox(&shown);
    add.AddManual();
    QCOMPARE(shown, Text(Msg::kAddressListed));
    // An address the validator refuses is not added.
    add.addressEdit()->setText("999.1.1.1");
    add.AddManual();
    QCOMPARE(add.addresses().size(), size_t{1});
    add.nameEdit()->setText("localhost");
    add.Resolve();
    QCOMPARE(add.addresses().size(), size_t{2});
    QCOMPARE(PressOk(&add), QString());
    CHostsDlg again(&db_, 0, false);
    again.nameEdit()->setText("localhost");
    QCOMPARE(PressOk(&again), Text(Msg::kDuplicateHost));
    QCOMPARE(Count("SELECT COUNT(*) FROM _HostAddresses WHERE host_type = 1"), 2);
  }

  void subnetDialogRefusesADuplicate() {
    CNetAddrDlg add(&db_, 0);
    add.addressEdit()->setText("192.168.1.0");
    add.maskEdit()->setText("255.255.255.0");
    QCOMPARE(PressOk(&add), QString());
    CNetAddrDlg again(&db_, 0);
    again.addressEdit()->setText("192.168.1.0");
    again.maskEdit()->setText("255.255.255.0");
    QCOMPARE(PressOk(&again), Text(Msg::kDuplicateSubnet));
    QVERIFY(again.isVisible());
    // An incomplete mask keeps the dialog open without storing.
    again.maskEdit()->setText("255.255");
    QCOMPARE(PressOk(&again), QString());
    QVERIFY(again.isVisible());
    QCOMPARE(Count("SELECT COUNT(*) FROM _SubNetworks"), 1);
  }

  // OK needs a name, then at least one port. Adding port 25 twice shows kPortListed. A second
  // protocol with the same name is refused even though it has a port, so _Ports keeps one row.
  void protocolDialogNeedsANameAndAPort() {
    CProtoDlg add(&db_, 0);
    QCOMPARE(PressOk(&add), Text(Msg::kEnterProtocol));
    add.nameEdit()->setText("smtp");
    QCOMPARE(PressOk(&add), Text(Msg::kAddProtocolPort));
    QVERIFY(add.isVisible());
    add.portEdit()->setValue(25);
    add.AddPort();
    QString shown;
    AnswerNextMessageBox(&shown);
    add.AddPort();
    QCOMPARE(shown, Text(Msg::kPortListed));
    QCOMPARE(PressOk(&add), QString());
    CProtoDlg again(&db_, 0);
    again.nameEdit()->setText("smtp");
    again.AddPort();
    QCOMPARE(PressOk(&again), Text(Msg::kDuplicateProtocol));
    QCOMPARE(Count("SELECT COUNT(*) FROM _Ports"), 1);
  }

  // Two ticked days with one span store two _Times rows. Reopening the lowest time_id shows day 0
  // ticked, day 1 clear and the start time 08:30.
  void timeDialogStoresTheTickedDays() {
    CTimeDlg add(&db_, 0);
    add.day(0)->setChecked(true);
    add.day(4)->setChecked(true);
    add.fromEdit()->setTime(QTime(8, 30));
    add.toEdit()->setTime(QTime(17, 0));
    QCOMPARE(PressOk(&add), QString());
    QCOMPARE(Count("SELECT COUNT(*) FROM _Times WHERE starttime = '08:30' AND stoptime = '17:00'"),
             2);
    db_.ExecuteSql("SELECT MIN(time_id) FROM _Times", db::kFetchFirst);
    CTimeDlg edit(&db_, static_cast<uint32_t>(db_.Int(1)));
    QVERIFY(edit.day(0)->isChecked());
    QVERIFY(!edit.day(1)->isChecked());
    QCOMPARE(edit.fromEdit()->time(), QTime(8, 30));
  }

  // The 501st site is not added, so the list and the stored rows both stop at 500.
  void categoryDialogKeepsAtMost500Sites() {
    CCatDlg add(&db_, 0);
    add.nameEdit()->setText("Own");
    for (int i = 0; i < 501; ++i) {
      add.siteEdit()->setText(QString("s%1.test").arg(i));
      add.AddSite();
    }
    QCOMPARE(add.siteList()->topLevelItemCount(), 500);
    QCOMPARE(PressOk(&add), QString());
    QCOMPARE(Count("SELECT COUNT(*) FROM _CategorySites WHERE cat_id >= 101"), 500);
  }

  // A site with category 0 is listed as uncategorised, with "None" in column 1. Deleting it asks
  // for confirmation, and the Yes answer removes it from the list.
  void sitesInCategoriesAsksBeforeDeleting() {
    db_.ExecuteSql("DELETE FROM _CategorySites", db::kFetchFirst);
    AddCategorySite(&db_, 0, "loose.test");
    CSiteInCat dialog(&db_);
    QCOMPARE(dialog.uncategorised()->topLevelItemCount(), 1);
    QCOMPARE(dialog.uncategorised()->topLevelItem(0)->text(1), QString("None"));
    dialog.uncategorised()->setCurrentItem(dialog.uncategorised()->topLevelItem(0));
    QString shown;
    AnswerNextMessageBox(&shown);
    dialog.DeleteSite();
    QCOMPARE(shown, Text(Msg::kConfirmDeleteSite));
    QCOMPARE(dialog.uncategorised()->topLevelItemCount(), 0);
    CSelCat picker(&db_);
    QVERIFY(picker.choices()->count() > 0);
  }

  // The tree's commands: a protocol added through its dialog asks for the
  // service's restart, a domain does not; deletion asks first.
  void treeCommandsRestartAfterProtocolEditsAndAskBeforeDeleting() {
    // The spy counts RestartNeeded emissions and is cleared before each add, so each case sees
    // only its own signals.
    CViewTree tree(&db_);
    tree.Refill();
    QSignalSpy restarts(&tree, &CViewTree::RestartNeeded);
    struct Case {
      ResourceKind kind;
      const char* name;
      int restarts;
    } cases[] = {{ResourceKind::kDomain, "tree.test", 0}, {ResourceKind::kProtocol, "ftp", 1}};
    for (const Case& c : cases) {
      tree.setCurrentItem(tree.Branch(c.kind));
      // c is captured by reference, which holds because AddObject blocks in the dialog until this
      // callback accepts it. For a protocol a port is added first, so the dialog's validation lets
      // OK through.
      QTimer::singleShot(0, this, [&c] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        dialog->findChild<QLineEdit*>("name")->setText(c.name);
        if (auto* proto = qobject_cast<CProtoDlg*>(dialog)) proto->AddPort();
        qobject_cast<QDialog*>(dialog)->accept();
      });
      restarts.clear();
      tree.AddObject();
      QCOMPARE(restarts.count(), c.restarts);
      QTreeWidgetItem* branch = tree.Branch(c.kind);
      QTreeWidgetItem* added = nullptr;
      for (int i = 0; i < branch->childCount(); ++i) {
        if (branch->child(i)->text(0) == c.name) added = branch->child(i);
      }
      QVERIFY(added != nullptr);
      tree.setCurrentItem(added);
      QString shown;
      AnswerNextMessageBox(&shown);
      // The confirmation is answered Yes, after which the branch must no longer list the name.
      tree.DeleteSelected();
      QCOMPARE(shown, Text(Msg::kConfirmDeleteObject));
      for (int i = 0; i < tree.Branch(c.kind)->childCount(); ++i) {
        QVERIFY(tree.Branch(c.kind)->child(i)->text(0) != c.name);
      }
    }
  }

  void mainWindowPanesAndCommands() {
    // Three programs are inserted as b, a, c. The list opens with a first, and sorting by column 0
    // then puts c first.
    db_.ExecuteSql("DELETE FROM users", db::kFetchFirst);
    for (const char* name : {"b", "a", "c"}) {
      db_.BindText(1, name);
      db_.ExecuteSql("INSERT INTO users (fullname, username) VALUES ((?), '/x')", db::kFetchFirst);
    }
    ConsoleState state;
    state.root = instance_->root();
    // The version set here is what the about text must end with.
    state.settings.version = "7";
    QCOMPARE(state.db.ConnectLocal("kestrel"), 1);
    QtConsoleUi ui;
    auto frame = std::make_unique<CMainFrame>(&state, &ui);
    frame->show();
    QCOMPARE(frame->objectsPane()->windowTitle(), QString("Internet Objects"));
    QCOMPARE(frame->programsPane()->windowTitle(), QString("Programs & Computer"));
    QCOMPARE(frame->rulesList()->topLevelItemCount(), 0);
    CUserObjectView* programs = frame->programsView();
    QCOMPARE(programs->model()->rowCount(), 3);
    QCOMPARE(programs->model()->columnCount(), 4);
    QCOMPARE(programs->model()->headerData(2, Qt::Horizontal).toString(), QString("Recieved, Mb"));
    QCOMPARE(programs->model()->index(0, 0).data().toString(), QString("a"));
    QCOMPARE(programs->model()->index(0, 3).data().toString(), QString("0.00"));
    programs->SortByColumn(0);
    QCOMPARE(programs->model()->index(0, 0).data().toString(), QString("c"));
    QCOMPARE(programs->computerList()->topLevelItem(0)->text(1), QString("0.00"));
    // A command without a selected program.
    QString shown;
    AnswerNextMessageBox(&shown);
    programs->ShowProperties();
    QCOMPARE(shown, Text(Msg::kSelectProgram));
    // The tree's eight branches.
    CViewTree* tree = frame->resourceTree();
    for (ResourceKind k :
         {ResourceKind::kCategory, ResourceKind::kDomain, ResourceKind::kDetectedSite,
          ResourceKind::kUserSite, ResourceKind::kSubnet, ResourceKind::kProtocol,
          ResourceKind::kWord, ResourceKind::kTime}) {
      QVERIFY(tree->Branch(k) != nullptr);
    }
    QVERIFY(tree->Branch(ResourceKind::kDomain)->childCount() >= 1);
    QVERIFY(frame->AboutText().endsWith("Version of update: 7"));
    QUrl opened;
    // Opening an https URL is routed to openUrl, which writes through url_. url_ points at a local
    // of this slot, and the handler is unset right after the call.
    QDesktopServices::setUrlHandler("https", this, "openUrl");
    url_ = &opened;
    frame->OpenManual();
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(opened.toString(), frame->ManualUrl());
    // "Set view to default": the message now, the built-in layout at the
    // next start.
    frame->objectsPane()->hide();
    shown.clear();
    AnswerNextMessageBox(&shown);
    frame->SetViewToDefault();
    QCOMPARE(shown, Text(Msg::kViewSetToDefault));
    frame->SetViewStyle(ViewStyle::kNavy);
    frame->close();
    frame = std::make_unique<CMainFrame>(&state, &ui);
    frame->show();
    QVERIFY(frame->objectsPane()->isVisible());
    QCOMPARE(frame->viewStyle(), ViewStyle::kNavy);
    // Without the mark the layout of the last run comes back.
    frame->objectsPane()->hide();
    frame->close();
    frame = std::make_unique<CMainFrame>(&state, &ui);
    frame->show();
    QVERIFY(!frame->objectsPane()->isVisible());
  }

 public slots:
  // url_ must point at a live QUrl before any https URL is opened while this handler is
  // registered.
  void openUrl(const QUrl& url) { *url_ = url; }

 private:
  QUrl* url_ = nullptr;
};

}  // namespace kestrel::console

// QTEST_MAIN creates the application that the dialogs need and runs the private slots. The moc
// include provides the meta-object code for the Q_OBJECT class declared in this source file.
QTEST_MAIN(kestrel::console::ResourceDialogsTest)
#include "resource_dialogs_test.moc"
