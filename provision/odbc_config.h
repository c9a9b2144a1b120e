// The instance's ODBC configuration (ODBCSYSINI = <root>/odbc): the drivers
// in odbcinst.ini under our names, and the data source in odbc.ini, for the
// embedded SQLite database or a PostgreSQL server. Other sections of the two
// files are kept.
#pragma once

#include <string>

#include "provision/provision.h"

namespace kestrel::provision {

// The ODBC driver libraries and their names in the instance's odbcinst.ini.
inline constexpr char kSqliteDriverName[] = "Kestrel SQLite";
inline constexpr char kPostgresDriverName[] = "Kestrel PostgreSQL";
std::string SqliteDriverPath();
std::string PostgresDriverPath();

// The local time zone's name ("Europe/Moscow"), "UTC" when unknown.
std::string LocalTimeZoneName();

// The SQLite database file of the data source: <root>/<dsn>.db.
std::string SqliteDatabasePath(const Options& o);

// Writes both files; a line to *report. False with *error on failure.
bool WriteOdbcConfig(const Options& o, std::string* report, std::string* error);

}  // namespace kestrel::provision
