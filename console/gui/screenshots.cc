#include "console/gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "console/core/startup.h"
#include "console/gui/language.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/password_dialog.h"
#include "console/gui/qt_console_ui.h"
#include "console/gui/wait_dialog.h"
#include "platform/instance.h"

namespace kestrel::console {
namespace {

struct Shot {
  const char* name;
  Msg id;
  bool question;
};

// The message boxes, by the name of their picture.
constexpr Shot kMessageBoxes[] = {
    {"registry_error", Msg::kRegistryError, false},
    {"local_database_error", Msg::kLocalDatabaseError, false},
    {"sql_server_error", Msg::kSqlServerError, false},
    {"service_not_running", Msg::kServiceNotRunning, true},
    {"local_connection_error", Msg::kLocalConnectionError, false},
    {"remote_connection_error", Msg::kRemoteConnectionError, false},
    {"first_logon", Msg::kFirstLogon, false},
    {"password_too_short", Msg::kPasswordTooShort, false},
    {"wrong_password", Msg::kWrongPassword, false},
    {"enter_verification", Msg::kEnterVerification, false},
    {"verification_mismatch", Msg::kVerificationMismatch, false},
    {"local_connect_check", Msg::kLocalConnectCheck, false},
    {"local_connect_unable", Msg::kLocalConnectUnable, false},
    {"service_manager_error", Msg::kServiceManagerError, false},
    {"service_access_error", Msg::kServiceAccessError, false},
    {"service_stop_error", Msg::kServiceStopError, false},
    {"service_start_error", Msg::kServiceStartError, false},
    {"update_available", Msg::kUpdateAvailable, true},
};

void Settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool Save(const QString& path) {
  Settle();
  QPixmap picture = QApplication::primaryScreen()->grabWindow(0);
  bool ok = picture.save(path, "PNG");
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
  return ok;
}

bool ShootLanguage(QApplication* app, const QString& dir, bool russian) {
  SetRussian(app, russian);
  QDir().mkpath(dir);
  ConsoleState state;
  state.root = platform::InstanceRoot();
  ReadConsoleSettings(platform::Registry(platform::RegistryFilePath(state.root)), &state.settings);
  state.db.ConnectLocal(state.settings.dsn);
  QtConsoleUi ui;
  state.service = std::make_unique<ServiceConnection>(state.root, &ui);
  state.service->ConnectService();
  bool ok = true;

  CMainFrame frame(&state, &ui);
  ui.set_parent(&frame);
  frame.move(0, 0);
  frame.show();
  frame.CheckLiveness();
  ok = Save(dir + "/main_window.png") && ok;

  // The status pane with each of its texts: a connection that cannot be made.
  ConsoleState none;
  CMainFrame lost(&none, &ui);
  lost.move(0, 0);
  frame.hide();
  lost.show();
  lost.CheckLiveness();
  ok = Save(dir + "/main_window_no_service.png") && ok;
  lost.hide();
  frame.show();

  {
    CPass pass(&frame);
    pass.show();
    ok = Save(dir + "/password.png") && ok;
  }
  {
    CWaitDlg wait(&frame);
    wait.SetText(MessageText(Msg::kWaitStopping));
    ok = Save(dir + "/wait.png") && ok;
  }
  for (const Shot& s : kMessageBoxes) {
    QString text = MessageText(s.id);
    if (s.id == Msg::kRemoteConnectionError) text += "server2";
    QMessageBox box(s.question ? QMessageBox::Question : QMessageBox::Information, CaptionText(),
                    text, s.question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    &frame);
    box.show();
    ok = Save(dir + "/message_" + s.name + ".png") && ok;
  }
  ShutDown(&state);
  return ok;
}

}  // namespace

int TakeScreenshots(QApplication* app, const QString& dir) {
  bool ok = ShootLanguage(app, dir + "/en", false);
  ok = ShootLanguage(app, dir + "/ru", true) && ok;
  return ok ? 0 : 1;
}

}  // namespace kestrel::console
