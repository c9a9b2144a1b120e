// The database of a new installation, made from the schema scripts: the
// SQLite file of the embedded default (created owner and group only, as it
// holds the sign-in and database passwords and the journal), or a database
// on a PostgreSQL server, with its administrator role when a superuser login
// is given. A database that already holds the schema is kept unless
// Options::force.
#pragma once

#include <string>

#include "provision/provision.h"

namespace kestrel::provision {

// The file mode of the SQLite database and of the files the driver makes
// beside it (-wal, -shm, -journal take the database's mode).
inline constexpr unsigned kDatabaseFileMode = 0640;

bool MakeSqliteDatabase(const Options& o, std::string* report, std::string* error);
bool MakePostgresDatabase(const Options& o, std::string* report, std::string* error);

}  // namespace kestrel::provision
