// Provisioning of an instance root, what kestrel-init does: the registry file
// with the service's settings key at the values of a new installation and
// the call interface's class key, the ODBC configuration with the data
// source, and the database made from the schema. Used by kestrel-init, by
// run.sh (through it) and by the tests.
//
// This layer sits above the service: it takes the settings table from
// service/config and the class identity from service/com, and the schema
// and the access layer from database/.
//
// It never overwrites an existing database unless asked (force), never
// replaces registry values that are already set, never replaces an existing
// shared key or database login (force makes a new password), and a second
// run keeps the data. A registry file that exists
// but cannot be read as one (damaged, or empty) is refused unless asked
// (force_registry): it would lose the site's shared key and the services'
// registrations.
#pragma once

#include <string>

namespace kestrel::provision {

struct Options {
  std::string root;               // the instance root
  std::string engine = "sqlite";  // "sqlite" or "postgresql"
  std::string dsn = "kestrel";    // data source name to write
  // PostgreSQL server and database.
  std::string pg_host = "127.0.0.1";
  int pg_port = 5432;
  std::string pg_database = "kestrel";
  // A superuser login: when set, the site's role (with a random password
  // kept in the registry file) and the database are created through it.
  std::string pg_superuser;
  std::string pg_superuser_password;
  // The site's role; empty: the one the registry names, or kestrel_<database>.
  std::string pg_role;
  // Drop and recreate the database, and give the site's role a new password.
  bool force = false;
  // Put a damaged registry file aside (<file>.damaged) and start a new one.
  bool force_registry = false;
  bool set_registry_dsn = true;  // make "kestrel dsn" name dsn when unset
  // The category service, written when given (replacing what was there).
  std::string category_host;
  int category_port = 0;
  std::string category_ca_file;
  // The site's administrators' group (site_group.h); empty: none.
  std::string group;
  // The name this computer registers under in `servers` ("ComputerName"),
  // written when given; without it the services use the host name.
  std::string computer_name;
};

// Writes a line per step to *report. False with *error on failure.
bool Provision(const Options& options, std::string* report, std::string* error);

}  // namespace kestrel::provision
