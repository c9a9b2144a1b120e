// Instance roots with a real database for tests: SQLite always, PostgreSQL
// when the throwaway server of ./test.sh is running (KESTREL_PG_HOST,
// KESTREL_PG_PORT, KESTREL_PG_SUPERUSER, KESTREL_PG_PASSWORD).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/login.h"
#include "platform/instance.h"
#include "provision/provision.h"
#include "provision/site_login.h"
#include "tests/test_util.h"

namespace kestrel::testing {

struct PgServer {
  std::string host, superuser, password;
  int port = 0;
  static bool Find(PgServer* out) {
    const char* host = std::getenv("KESTREL_PG_HOST");
    const char* port = std::getenv("KESTREL_PG_PORT");
    const char* user = std::getenv("KESTREL_PG_SUPERUSER");
    const char* pass = std::getenv("KESTREL_PG_PASSWORD");
    if (host == nullptr || port == nullptr || user == nullptr) return false;
    out->host = host;
    out->port = std::atoi(port);
    out->superuser = user;
    out->password = pass != nullptr ? pass : "";
    return true;
  }
};

// An instance root; Add* provisions a data source in it. The process's
// KESTREL_HOME and ODBCSYSINI point at the root.
//
// Every DbInstance of a process uses the same directory, emptied when the
// instance is made: the ODBC driver manager and driver keep reading the
// configuration of the first root a process used while they stay loaded
// (seen under AddressSanitizer: a second root's data source was "not
// found"), so a test process never moves to another root. Two instances
// must not be alive at once.
class DbInstance {
 public:
  DbInstance() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root(), ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
    setenv("KESTREL_HOME", root().c_str(), 1);
    setenv("ODBCSYSINI", platform::OdbcDir(root()).c_str(), 1);
  }
  DbInstance(const DbInstance&) = delete;
  DbInstance& operator=(const DbInstance&) = delete;
  const std::string& root() const { return ProcessRoot().path(); }

  bool AddSqlite(const std::string& dsn, std::string* error, bool set_registry_dsn = true) {
    provision::Options o;
    o.root = root();
    o.dsn = dsn;
    o.set_registry_dsn = set_registry_dsn;
    std::string report;
    // Seen once, under AddressSanitizer on a loaded machine: the driver
    // manager did not find the data source just written. Try again a few
    // times and say so, rather than fail a test on it.
    for (int attempt = 0;; ++attempt) {
      if (provision::Provision(o, &report, error)) return true;
      if (attempt == 4) return false;
      std::fprintf(stderr, "DbInstance: provisioning %s failed (%s); trying again\n",
                   root().c_str(), error->c_str());
      usleep(300000);
    }
  }
  // The database of a suite that is built twice: on the PostgreSQL test
  // server when the test file is compiled with KESTREL_TEST_POSTGRES (false
  // with *no_server set when none runs), on SQLite otherwise.
  bool AddSuiteDatabase(const std::string& dsn, const std::string& pg_suffix, std::string* error,
                        bool* no_server) {
    *no_server = false;
#ifdef KESTREL_TEST_POSTGRES
    PgServer pg;
    if (!PgServer::Find(&pg)) {
      *no_server = true;
      return false;
    }
    return AddPostgres(pg, dsn, pg_suffix, error);
#else
    (void)pg_suffix;
    return AddSqlite(dsn, error);
#endif
  }
  // The login the instance's programs use: the site's role that a
  // PostgreSQL data source was given (each database of the test server has
  // its own), the built-in one otherwise (SQLite ignores it).
  db::DbLogin login() const {
    db::DbLogin l;
    return provision::ReadSiteLogin(root(), &l) ? l : db::DbLogin::BuiltIn();
  }
  // A database of its own on the test server, named after the process, with
  // a role of its own (kestrel_<database>).
  bool AddPostgres(const PgServer& pg, const std::string& dsn, const std::string& suffix,
                   std::string* error, bool set_registry_dsn = true) {
    provision::Options o;
    o.root = root();
    o.engine = "postgresql";
    o.dsn = dsn;
    o.pg_host = pg.host;
    o.pg_port = pg.port;
    o.pg_database = "kestrel_t" + std::to_string(getpid()) + suffix;
    o.pg_superuser = pg.superuser;
    o.pg_superuser_password = pg.password;
    o.force = true;
    o.set_registry_dsn = set_registry_dsn;
    std::string report;
    return provision::Provision(o, &report, error);
  }

 private:
  static TempDir& ProcessRoot() {
    static TempDir dir;
    return dir;
  }
};

}  // namespace kestrel::testing
