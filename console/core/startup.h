// The console's start-up before any window shows, in this order: the
// registry values, the local data source, the switch to the second data
// source when `system` asks for it, the service's state and connection (Yes
// starts a stopped service through activation), the services of the other
// computers in `servers`, and sign-in. Failures are shown through the
// ConsoleUi with the texts of the console's failure table.
//
// Thread safety: none; the user interface thread runs it.
#pragma once

#include <memory>
#include <string>

#include "console/core/console_settings.h"
#include "console/core/console_ui.h"
#include "console/core/service_connection.h"
#include "database/console_db.h"

namespace kestrel::console {

// What the console holds for its whole run.
struct ConsoleState {
  std::string root;  // the instance root
  ConsoleSettings settings;
  db::ConsoleDb db;
  // The second data source's login, password and name, copied from `system`.
  std::string sql_name, sql_pass, sql_dsn;
  bool sql_server = false;  // the second data source is in use
  std::unique_ptr<ServiceConnection> service;
};

enum class StartupOutcome {
  kReady,           // signed in: show the main window
  kRegistryError,   // ended after the registry message
  kDatabaseError,   // ended after the local database message
  kSignInCancelled  // ended by Cancel in the password dialog
};

StartupOutcome RunStartup(ConsoleUi* ui, ConsoleState* state);

// The end of the program: releases the services' objects and the database.
void ShutDown(ConsoleState* state);

}  // namespace kestrel::console
