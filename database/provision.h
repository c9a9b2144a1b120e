// Provisioning of an instance root: the registry file with the service's
// settings key at sensible defaults, the ODBC configuration with the data
// source, and the database made from the schema. Used by kestrel-init, by
// run.sh (through it) and by the tests.
//
// It never overwrites an existing database unless asked (force), never
// replaces registry values that are already set, and a second run keeps the
// data.
#pragma once

#include <string>

namespace kestrel::db {

struct ProvisionOptions {
  std::string root;               // the instance root
  std::string engine = "sqlite";  // "sqlite" or "postgresql"
  std::string dsn = "kestrel";    // data source name to write
  // PostgreSQL server and database.
  std::string pg_host = "127.0.0.1";
  int pg_port = 5432;
  std::string pg_database = "kestrel";
  // A superuser login: when set, the administrator role (with the built-in
  // password) and the database are created through it.
  std::string pg_superuser;
  std::string pg_superuser_password;
  bool force = false;            // drop and recreate the database
  bool set_registry_dsn = true;  // make "kestrel dsn" name dsn when unset
  // The category service, written when given (replacing what was there).
  std::string category_host;
  int category_port = 0;
  std::string category_ca_file;
};

// Writes a line per step to *report. False with *error on failure.
bool Provision(const ProvisionOptions& options, std::string* report, std::string* error);

// The ODBC driver libraries and their names in the instance's odbcinst.ini.
inline constexpr char kSqliteDriverName[] = "Kestrel SQLite";
inline constexpr char kPostgresDriverName[] = "Kestrel PostgreSQL";
std::string SqliteDriverPath();
std::string PostgresDriverPath();

// The local time zone's name ("Europe/Moscow"), "UTC" when unknown.
std::string LocalTimeZoneName();

// The settings key of the service.
inline constexpr char kSettingsKey[] = "Software\\Kestrel Company\\Kestrel server";

// The key of the service's call interface class (MiniDcom's CLSID).
inline constexpr char kCallClassKey[] =
    "SOFTWARE\\Classes\\CLSID\\{93F7216C-B71A-4D41-A955-6AC42E0B560C}";

// The schema scripts (generated from database/schema/*.sql).
extern const char kSqliteSchema[];
extern const char kPostgresSchema[];

}  // namespace kestrel::db
