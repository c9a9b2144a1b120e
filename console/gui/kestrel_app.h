// CKestrelApp: the console program. Chooses the language, runs the start-up
// sequence (database, service connection, sign-in), shows the main window
// and starts the update check on a thread of its own; at the end releases
// the service connections and the database.
#pragma once

#include <QApplication>
#include <memory>
#include <thread>

#include "console/core/startup.h"
#include "console/gui/qt_console_ui.h"

namespace kestrel::console {

class CMainFrame;

class CKestrelApp final : public QApplication {
  Q_OBJECT

 public:
  CKestrelApp(int& argc, char** argv);
  ~CKestrelApp() override;

  // Start-up; false when the program ends before the main window.
  bool InitInstance();
  ConsoleState& state() { return state_; }
  CMainFrame* frame() const { return frame_.get(); }

  // Offers a newer version (on the user interface thread) and acts on Yes.
  void OfferUpdate(long version);

 private:
  void StartUpdateCheck();

  ConsoleState state_;
  QtConsoleUi ui_;
  std::unique_ptr<CMainFrame> frame_;
  std::thread update_thread_;
};

}  // namespace kestrel::console
