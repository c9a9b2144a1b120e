// The console program end to end, offscreen, against an instance with a
// running kestrelsvc: start-up signs in (a first logon), the main window
// shows, the restart stops and starts the service behind the wait dialog,
// the status pane tells of the lost and restored connection, and the update
// check offers a newer version and runs the updater.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "console/gui/kestrel_app.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/password_dialog.h"
#include "console/gui/wait_dialog.h"
#include "platform/tick.h"
#include "tests/console/console_fixture.h"
#include "tests/test_util.h"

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

// kestrel-catd as the update host, answering "/nestupdate/version.txt"
// with 5; stopped when the object dies.
class UpdateHost {
 public:
  explicit UpdateHost(const std::string& dir) : dir_(dir) {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem" +
                      " -out " + dir + "/cert.pem" +
                      " -days 2 -subj /CN=localhost -addext "
                      "subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    kestrel::testing::WriteFile(dir + "/sites.txt", "# none\n");
    port_ = 45000 + getpid() % 1000;
    pid_ = fork();
    if (pid_ == 0) {
      std::string p = std::to_string(port_);
      execl(KESTREL_CATD, KESTREL_CATD, "--port", p.c_str(), "--cert", (dir + "/cert.pem").c_str(),
            "--key", (dir + "/key.pem").c_str(), "--sites", (dir + "/sites.txt").c_str(),
            "--update-version", "5", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      std::string probe = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + " 2>/dev/null";
      if (std::system(("bash -c '" + probe + "'").c_str()) == 0) break;
      platform::SleepMs(50);
    }
  }
  ~UpdateHost() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

TEST(ConsoleAppTest, SignsInShowsTheConnectionAndRestartsTheService) {
  ConsoleInstance& instance = ConsoleInstance::Fresh(KESTRELSVC);
  ASSERT_TRUE(instance.StartService());
  // An update host with version 5 while 4 is installed; Yes runs the
  // updater command.
  UpdateHost host(instance.root());
  instance.SetString(kSettingsKey, "CategoryHost", "localhost");
  instance.SetDword(kSettingsKey, "CategoryPort", static_cast<uint32_t>(host.port()));
  instance.SetString(kSettingsKey, "CategoryCAFile", instance.root() + "/cert.pem");
  instance.SetString(kSettingsKey, "version", "4");
  const std::string updated = instance.root() + "/updated";
  instance.SetString(kSettingsKey, "UpdateCommand", "echo ran > " + updated);
  int argc = 1;
  char name[] = "kestrel";
  char* argv[] = {name, nullptr};
  CKestrelApp app(argc, argv);
  Answerer answerer(&app);

  ASSERT_TRUE(app.InitInstance());
  // The update check runs on its own thread; its offer comes through the
  // event queue.
  for (int i = 0; i < 400 && !kestrel::testing::FileExists(updated); ++i) {
    QApplication::processEvents();
    platform::SleepMs(50);
  }
  EXPECT_EQ(kestrel::testing::ReadFile(updated), "ran\n");
  EXPECT_EQ(answerer.boxes, (std::vector<QString>{EnglishText(Msg::kFirstLogon),
                                                  EnglishText(Msg::kEnterVerification),
                                                  EnglishText(Msg::kUpdateAvailable)}));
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
  EXPECT_EQ(answerer.boxes.size(), 3u);  // no error
  EXPECT_EQ(answerer.waits.back(), QString(EnglishText(Msg::kWaitStarting)));

  app.frame()->CheckLiveness();
  EXPECT_EQ(app.frame()->connectionText(), QString(EnglishText(Msg::kStatusRestored)));
}

}  // namespace
}  // namespace kestrel::console
