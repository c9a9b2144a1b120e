/*
 * Answers the console logic's questions with modal Qt message boxes and the password dialog, all
 * parented to parent_, which may stay null until set_parent is called.
 */
#include "console/gui/qt_console_ui.h"

#include <QMessageBox>

#include "console/gui/message_texts.h"
#include "console/gui/password_dialog.h"

namespace kestrel::console {

void QtConsoleUi::ShowMessage(Msg id, const std::string& extra) {
  QMessageBox::information(parent_, CaptionText(), MessageText(id) + QString::fromStdString(extra));
}

bool QtConsoleUi::AskYesNo(Msg id) {
  return QMessageBox::question(parent_, CaptionText(), MessageText(id),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Cancelling leaves *password untouched and returns false.
bool QtConsoleUi::AskPassword(std::string* password) {
  CPass dialog(parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  *password = dialog.password().toStdString();
  return true;
}

}  // namespace kestrel::console
