// The console program end to end, offscreen, against an instance with a
// running kestrelsvc: start-up signs in (a first logon), the main window
// shows, the restart stops and starts the service behind the wait dialog,
// and the status pane tells of the lost and restored connection.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/kestrel_app.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/password_dialog.h"
#include "console/gui/wait_dialog.h"
#include "tests/console/console_fixture.h"

namespace kestrel::console {
namespace {

// Answers every modal box as it appears: OK or Yes to message boxes, a
// password to the password dialog; notes what it saw.
class Answerer {
 public:
  explicit Answerer(QObject* parent) : timer_(parent) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
  }
  std::vector<QString> boxes;
  std::vector<QString> waits;
  int password_dialogs = 0;

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* wait = qobject_cast<CWaitDlg*>(w);
      if (wait != nullptr && wait->isVisible() && (waits.empty() || waits.back() != wait->text())) {
        waits.push_back(wait->text());
      }
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back(box->text());
      QAbstractButton* b = box->button(QMessageBox::Yes);
      if (b == nullptr) b = box->button(QMessageBox::Ok);
      b->click();
    } else if (auto* pass = qobject_cast<CPass*>(modal)) {
      ++password_dialogs;
      pass->findChild<QLineEdit*>("password")->setText("password1");
      pass->accept();
    }
  }
  QTimer timer_;
};

TEST(ConsoleAppTest, SignsInShowsTheConnectionAndRestartsTheService) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ASSERT_TRUE(instance.StartService());
  int argc = 1;
  char name[] = "kestrel";
  char* argv[] = {name, nullptr};
  CKestrelApp app(argc, argv);
  Answerer answerer(&app);

  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(answerer.boxes, (std::vector<QString>{EnglishText(Msg::kFirstLogon),
                                                  EnglishText(Msg::kEnterVerification)}));
  EXPECT_EQ(answerer.password_dialogs, 2);
  ASSERT_NE(app.frame(), nullptr);
  EXPECT_TRUE(app.frame()->isVisible());
  EXPECT_TRUE(app.state().service->has_local());
  EXPECT_EQ(app.frame()->connectionText(), QString());  // connected: nothing to tell

  platform::ServiceStatus before, after;
  ASSERT_TRUE(instance.scm().Query("kestrelsvc", &before).ok());
  app.frame()->RestartService();
  ASSERT_TRUE(instance.scm().Query("kestrelsvc", &after).ok());
  EXPECT_EQ(after.current_state, platform::kServiceRunning);
  EXPECT_NE(after.process_id, before.process_id);
  EXPECT_EQ(answerer.boxes.size(), 2u);  // no error
  EXPECT_EQ(answerer.waits.back(), QString(EnglishText(Msg::kWaitStarting)));

  app.frame()->CheckLiveness();
  EXPECT_EQ(app.frame()->connectionText(), QString(EnglishText(Msg::kStatusRestored)));
}

}  // namespace
}  // namespace kestrel::console
