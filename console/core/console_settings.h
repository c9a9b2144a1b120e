// The console's registry values, read once at start from the service's
// settings key: the data source and the site's login on it, this computer's
// name in `servers`, the language, the installed update's number, and where
// the update check asks and what it runs.
#pragma once

#include <string>

#include "database/login.h"
#include "platform/registry.h"

namespace kestrel::console {

inline constexpr char kSettingsKey[] = "Software\\Kestrel Company\\Kestrel server";

struct ConsoleSettings {
  std::string dsn;  // "kestrel dsn"
  // "DatabaseLogin" and "DatabasePassword": the site's own login, which the
  // service uses too; the built-in one when the installation has none.
  db::DbLogin login = db::DbLogin::BuiltIn();
  // "ComputerName": the name the service of this computer registers under in
  // `servers` (the host name when missing); its row is not a remote service.
  std::string computer_name;
  bool russian = false;       // "lang" is exactly "RUS"
  std::string version = "1";  // "version"
  // The update host: the category service's host ("CategoryHost",
  // "CategoryPort", "CategoryCAFile"), 443 when no port is set.
  std::string update_host;
  int update_port = 443;
  std::string update_ca_file;
  // What Yes to an update does: run "UpdateCommand" when set, otherwise open
  // "UpdateUrl" in the browser.
  std::string update_command;
  std::string update_url;
  // The manual's page, opened by Help / Manual ("ManualUrl").
  std::string manual_url = "https://www.kestrel.example/manual/";
};

// Reads the values that exist; false when the key cannot be opened (the
// result then holds the defaults, with an empty data source name).
bool ReadConsoleSettings(const platform::Registry& registry, ConsoleSettings* out);

}  // namespace kestrel::console
