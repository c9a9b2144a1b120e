// What the console's logic asks of its windows: message boxes, the Yes/No
// question and the password dialog. The window layer implements it with Qt
// dialogs; tests implement it with a script of answers.
//
// Thread safety: called on the user interface thread only.
#pragma once

#include <string>

#include "console/core/messages.h"

namespace kestrel::console {

class ConsoleUi {
 public:
  virtual ~ConsoleUi() = default;
  // A message box with OK; extra is appended to the text (a computer's name).
  virtual void ShowMessage(Msg id, const std::string& extra) = 0;
  void ShowMessage(Msg id) { ShowMessage(id, std::string()); }
  // A message box with Yes and No; true for Yes.
  virtual bool AskYesNo(Msg id) = 0;
  // The password dialog; false on Cancel. The dialog keeps itself open for a
  // password shorter than the minimum (see PasswordLongEnough).
  virtual bool AskPassword(std::string* password) = 0;
};

}  // namespace kestrel::console
