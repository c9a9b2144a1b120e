// The console's dialogs offscreen: the password dialog's length rule, the
// status pane of the main window without a service, and the Russian
// interface (texts, standard buttons, dates).
#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "console/gui/language.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/password_dialog.h"
#include "console/gui/qt_console_ui.h"

namespace kestrel::console {

// QTEST_MAIN runs each private slot as one test, with cleanup after every slot.
class DialogsTest : public QObject {
  Q_OBJECT

 private:
  // Clicks OK on the message box that the next blocking call opens and
  // keeps its text.
  void CloseNextMessageBox(QString* text) {
    // A zero-delay timer fires only once the blocking call's own event loop is running, so the box
    // is already the active modal widget when the lambda looks for it.
    QTimer::singleShot(0, this, [text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      *text = box->text();
      box->accept();
    });
  }

 private slots:
  // Resetting the language after every slot keeps a failed Russian test from leaving the next one
  // in Russian.
  void cleanup() { SetRussian(qApp, false); }

  void passwordDialogRefusesFewerThanEightCharacters() {
    CPass dialog;
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("password");
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    struct Case {
      const char* password;
      bool accepted;
    } cases[] = {{"1234567", false}, {"абвгдеё", false}, {"12345678", true}};
    for (const Case& c : cases) {
      // The result is reset before each try, so an earlier acceptance cannot make a refused
      // password look accepted.
      dialog.setResult(QDialog::Rejected);
      dialog.show();
      edit->setText(QString::fromUtf8(c.password));
      QString shown;
      // Only a refused password opens the box, so only then is an answer armed.
      if (!c.accepted) CloseNextMessageBox(&shown);
      dialog.accept();
      QCOMPARE(dialog.result() == QDialog::Accepted, c.accepted);
      // A refused password keeps the dialog open; an accepted one hides it.
      QCOMPARE(dialog.isVisible(), !c.accepted);
      QCOMPARE(shown, c.accepted ? QString() : QString(EnglishText(Msg::kPasswordTooShort)));
    }
    QCOMPARE(dialog.password(), QString("12345678"));
  }

  void mainWindowShowsTheConnectionStateInItsFirstPane() {
    ConsoleState state;  // no service connection
    QtConsoleUi ui;
    CMainFrame frame(&state, &ui);
    frame.show();
    QVERIFY(frame.findChild<QToolBar*>("standardToolBar") != nullptr);
    QVERIFY(frame.mdiArea() != nullptr);
    frame.CheckLiveness();
    QCOMPARE(frame.connectionText(), QString(EnglishText(Msg::kStatusCannotConnect)));
  }

  void russianInterface() {
    QVERIFY(SetRussian(qApp, true));
    CPass dialog;
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Пароль"));
    QCOMPARE(MessageText(Msg::kPasswordTooShort),
             QString::fromUtf8("Пароль должен содержать не менее 8 символов"));
    // Every message has its Russian text.
    for (int i = 0; i < static_cast<int>(Msg::kCount); ++i) {
      Msg id = static_cast<Msg>(i);
      // Every message id below kCount must have a Russian text different from its English one; the
      // failure message names the English text of any that does not.
      QVERIFY2(MessageText(id) != QString(EnglishText(id)), EnglishText(id));
    }
    // Standard buttons and dates are Russian too.
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    // The & marks a keyboard mnemonic and is removed before the text is compared.
    QCOMPARE(ok->text().remove('&'), QString::fromUtf8("Отмена"));
    QCOMPARE(QLocale().toString(QDate(2026, 1, 15), "d MMMM yyyy"),
             QString::fromUtf8("15 января 2026"));

    // Switching back at run time must restore English titles and dates as well.
    QVERIFY(SetRussian(qApp, false));
    CPass english;
    QCOMPARE(english.windowTitle(), QString("Password"));
    QCOMPARE(QLocale().toString(QDate(2026, 1, 15), "d MMMM yyyy"), QString("15 January 2026"));
  }
};

}  // namespace kestrel::console

QTEST_MAIN(kestrel::console::DialogsTest)
#include "dialogs_test.moc"
