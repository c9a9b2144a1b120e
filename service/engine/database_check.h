// The checks around the service's first connection to its database. The
// SQLite driver makes an empty database wherever its data source points when
// no file is there, and opens any file lazily; so before connecting, a data
// source on the SQLite driver must name an existing, readable SQLite file,
// and after connecting the schema's `system` table must be readable, whatever
// the driver. Each failure comes back as a text that names the data source,
// the file where there is one, and what is wrong.
#pragma once

#include <string>

#include "database/connection.h"

namespace kestrel::service {

// The data source's database file ("" when it names none or is not on the
// SQLite driver), from odbc.ini in the directory ODBCSYSINI names.
std::string SqliteDatabaseFile(const std::string& dsn);

// Before connecting: false with *error when the data source's SQLite file is
// missing, unreadable or not a SQLite database.
bool CheckDatabaseFile(const std::string& dsn, std::string* error);

// After connecting: false with *error when the `system` table cannot be read.
bool CheckSchema(db::DbConnection* db, const std::string& dsn, std::string* error);

}  // namespace kestrel::service
