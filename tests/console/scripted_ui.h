// A ConsoleUi for tests: records every message and answers questions and
// password dialogs from scripts.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/core/console_ui.h"

namespace kestrel::console {

class ScriptedUi final : public ConsoleUi {
 public:
  void ShowMessage(Msg id, const std::string& extra) override {
    messages.push_back(id);
    extras.push_back(extra);
  }
  bool AskYesNo(Msg id) override {
    messages.push_back(id);
    extras.emplace_back();
    if (answers.empty()) return false;
    bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  // A script entry of nullopt is Cancel; an empty script cancels too.
  bool AskPassword(std::string* password) override {
    ++password_dialogs;
    if (passwords.empty() || !passwords.front().has_value()) {
      if (!passwords.empty()) passwords.pop_front();
      return false;
    }
    *password = *passwords.front();
    passwords.pop_front();
    return true;
  }

  std::vector<Msg> messages;
  std::vector<std::string> extras;
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> passwords;
  int password_dialogs = 0;
};

}  // namespace kestrel::console
