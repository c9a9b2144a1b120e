// The console's logic asks its questions through this: Qt message boxes
// with the caption "Kestrel" and the password dialog.
#pragma once

#include <QWidget>

#include "console/core/console_ui.h"

namespace kestrel::console {

class QtConsoleUi final : public ConsoleUi {
 public:
  explicit QtConsoleUi(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(Msg id, const std::string& extra) override;
  bool AskYesNo(Msg id) override;
  bool AskPassword(std::string* password) override;

 private:
  QWidget* parent_;
};

}  // namespace kestrel::console
