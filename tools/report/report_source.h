// The database of an instance, as the report reads it: the data source that
// the instance's registry names ("kestrel dsn"), checked as the service
// checks it before connecting (the SQLite driver would otherwise make an
// empty database where the file is missing), connected with the built-in
// login, and left for the second data source when `system.UseSqlServer` is
// 1, as the console does. Every failure is a text that says what could not
// be read and where.
#pragma once

#include <string>

#include "database/console_db.h"

namespace kestrel::report {

struct SourceInfo {
  std::string dsn;   // the data source connected
  std::string note;  // why the second data source was not used, if it was asked for
};

bool OpenInstanceDatabase(const std::string& root, db::ConsoleDb* db, SourceInfo* info,
                          std::string* error);

}  // namespace kestrel::report
