/*
 * Runs the console as a QApplication. InitInstance reads the language setting, runs the start-up
 * sequence and then creates and shows the main window. After that, a background thread asks
 * whether an update exists and posts any newer version back to the user-interface thread, where
 * OfferUpdate asks the user. The destructor joins that thread before tearing down the window and
 * the shared state, because the thread captures this.
 */
#include "console/gui/kestrel_app.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <cstdlib>

#include "console/core/update_check.h"
#include "console/gui/language.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "platform/instance.h"

namespace kestrel::console {

CKestrelApp::CKestrelApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Kestrel");
  // These names are the defaults for any QSettings built without explicit names.
  setOrganizationName("Kestrel Company");
}

CKestrelApp::~CKestrelApp() {
  // Joined first, because the thread's lambda uses this and may still queue OfferUpdate.
  if (update_thread_.joinable()) update_thread_.join();
  // The window goes before ShutDown, so no pane still uses the service connections or the database
  // while they are released.
  frame_.reset();
  ShutDown(&state_);
}

bool CKestrelApp::InitInstance() {
  state_.root = platform::InstanceRoot();
  // The data sources of this installation.
  setenv("ODBCSYSINI", platform::OdbcDir(state_.root).c_str(), 0);
  // The language first, so even the registry message is in it.
  ConsoleSettings settings;
  ReadConsoleSettings(platform::Registry(platform::RegistryFilePath(state_.root)), &settings);
  SetRussian(this, settings.russian);
  // Any outcome other than kReady means the program ends before the main window appears.
  if (RunStartup(&ui_, &state_) != StartupOutcome::kReady) return false;
  frame_ = std::make_unique<CMainFrame>(&state_, &ui_);
  // From here on, the console UI's messages get the main window as their parent.
  ui_.set_parent(frame_.get());
  frame_->show();
  // Called once at once, so the status pane shows the connection state before the first timer
  // tick.
  frame_->CheckLiveness();
  StartUpdateCheck();
  return true;
}

void CKestrelApp::StartUpdateCheck() {
  // A copy, so the thread never reads state_ while the user-interface thread may be changing it.
  ConsoleSettings settings = state_.settings;
  update_thread_ = std::thread([this, settings] {
    long version = CheckForUpdate(settings);
    // 0 means no newer version, and nothing is posted.
    if (version == 0) return;
    // The queued call runs OfferUpdate in the application's thread, where message boxes are
    // allowed.
    QMetaObject::invokeMethod(
        this, [this, version] { OfferUpdate(version); }, Qt::QueuedConnection);
  });
}

void CKestrelApp::OfferUpdate(long /*version*/) {
  if (QMessageBox::question(frame_.get(), CaptionText(), MessageText(Msg::kUpdateAvailable),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  const ConsoleSettings& s = state_.settings;
  // A configured command wins over the URL; when both are empty, the console still exits.
  if (!s.update_command.empty()) {
    QProcess::startDetached("/bin/sh", {"-c", QString::fromStdString(s.update_command)});
  } else if (!s.update_url.empty()) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(s.update_url)));
  }
  // The updater replaces the console: end at once.
  exit(0);
}

}  // namespace kestrel::console
