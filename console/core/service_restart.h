// The restart of the filter service after edits that it reads only at
// start, through the service control stand-in: stop, wait while it stops,
// start, wait while it starts. While a phase is pending it waits a tenth of
// the service's wait hint (1 to 10 s) between status reads and gives up when
// the check point has not advanced for longer than the wait hint.
//
// The restart does not reconnect the call interface; the liveness test
// restores it within a second.
//
// Thread safety: blocks the calling (user interface) thread while it waits.
#pragma once

#include <functional>
#include <string>

#include "console/core/console_ui.h"

namespace kestrel::console {

struct RestartWait {
  // Shows the wait dialog, or changes its one line of text.
  std::function<void(Msg)> show;
  // Closes the wait dialog.
  std::function<void()> close;
};

// True when the service runs again. Every failure is shown through ui (after
// the wait dialog is closed) and ends the sequence.
bool RestartService(const std::string& root, ConsoleUi* ui, const RestartWait& wait);

}  // namespace kestrel::console
