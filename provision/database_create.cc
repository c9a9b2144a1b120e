#include "provision/database_create.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>

#include "database/connection.h"
#include "database/odbc_util.h"
#include "database/schema_scripts.h"
#include "provision/odbc_config.h"
#include "provision/site_login.h"

namespace kestrel::provision {
namespace {

namespace fs = std::filesystem;
using db::DbLogin;
using db::Diagnostics;
using db::kPostgresSchema;
using db::kSqliteSchema;
using db::RunSqlScript;
using db::Succeeded;

// A connection for provisioning, opened by connection string or DSN.
class AdminConnection {
 public:
  ~AdminConnection() { Close(); }
  bool OpenString(const std::string& conn_str, std::string* error) {
    if (!Alloc(error)) return false;
    SQLCHAR out[1024];
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn_str.c_str())),
                                    SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      *error = Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return false;
    }
    connected_ = true;
    return true;
  }
  bool OpenDsn(const std::string& dsn, const DbLogin& login, std::string* error) {
    if (!Alloc(error)) return false;
    SQLRETURN rc =
        SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(login.user.c_str())), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(login.password.c_str())), SQL_NTS);
    if (!Succeeded(rc)) {
      *error = "cannot connect to data source " + dsn + " as " + login.user + ": " +
               Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return false;
    }
    connected_ = true;
    return true;
  }
  // Runs one statement; returns the first column of the first row, if any.
  // A failure names the statement by shown when given (a statement that
  // holds a secret), by its text otherwise.
  bool Exec(const std::string& sql, std::string* first, std::string* error,
            const char* shown = nullptr) {
    SQLHSTMT stmt;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      *error = Diagnostics(SQL_HANDLE_DBC, dbc_);
      return false;
    }
    SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    bool ok = Succeeded(rc) || rc == SQL_NO_DATA;
    if (!ok) *error = (shown != nullptr ? shown : sql) + ": " + Diagnostics(SQL_HANDLE_STMT, stmt);
    if (ok && first != nullptr) {
      first->clear();
      SQLSMALLINT cols = 0;
      SQLNumResultCols(stmt, &cols);
      if (cols > 0 && Succeeded(SQLFetch(stmt))) {
        char buf[256] = {};
        SQLLEN ind = 0;
        if (Succeeded(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) &&
            ind != SQL_NULL_DATA) {
          *first = buf;
        }
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }
  SQLHDBC dbc() const { return dbc_; }
  void Close() {
    if (dbc_ != SQL_NULL_HDBC) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
  }

 private:
  bool Alloc(std::string* error) {
    Close();
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
        !Succeeded(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      *error = "cannot initialise ODBC";
      return false;
    }
    return true;
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

std::string SqlQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

bool HasSchema(AdminConnection& c) {
  std::string first, error;
  return c.Exec("SELECT COUNT(*) FROM system", &first, &error);
}

std::string Identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string SuperuserConnectionString(const Options& o, const std::string& database) {
  return std::string("Driver=") + kPostgresDriverName + ";Servername=" + o.pg_host +
         ";Port=" + std::to_string(o.pg_port) + ";Database=" + database + ";Uid=" + o.pg_superuser +
         ";Pwd=" + o.pg_superuser_password + ";";
}

// Through the superuser: the site's role with its password, and the database
// owned by it and closed to every other role but the superusers. The role's
// password is the one kept in the registry unless there is none for this
// role or o.force asks for a new one; a new one is kept in the registry once
// the server has it. *login becomes the role and its password.
bool MakeSiteRoleAndDatabase(const Options& o, const DbLogin* kept, DbLogin* login,
                             std::string* report, std::string* error) {
  std::string role = !o.pg_role.empty() ? o.pg_role
                     : kept != nullptr  ? kept->user
                                        : DefaultRoleName(o.pg_database);
  if (!ValidRoleName(role, error)) return false;
  AdminConnection su;
  if (!su.OpenString(SuperuserConnectionString(o, "postgres"), error)) {
    *error = "cannot connect to PostgreSQL as " + o.pg_superuser + ": " + *error;
    return false;
  }
  std::string found;
  if (!su.Exec("SELECT COUNT(*) FROM pg_roles WHERE rolname = " + SqlQuote(role), &found, error)) {
    return false;
  }
  const bool role_exists = found != "0";
  const bool keep = kept != nullptr && kept->user == role && !o.force;
  if (!keep && role_exists && !o.force) {
    *error = "the role " + role +
             " exists already and this registry holds no password for it: copy the values "
             "\"DatabaseLogin\" and \"DatabasePassword\" from the registry of a computer that "
             "uses it (like the shared key), or run kestrel-init with --force to give it a new "
             "password (every computer that uses it then needs the new one)";
    return false;
  }
  DbLogin site{role, keep ? kept->password : ""};
  if (!keep && !NewDatabasePassword(&site.password)) {
    *error = "cannot make a random password";
    return false;
  }
  if (!role_exists || !keep) {
    std::string verifier = ScramVerifier(site.password);
    if (verifier.empty()) {
      *error = "cannot make the password's verifier";
      return false;
    }
    std::string verb = role_exists ? "ALTER" : "CREATE";
    std::string shown = verb + " ROLE " + Identifier(role) + " LOGIN PASSWORD ...";
    if (!su.Exec(verb + " ROLE " + Identifier(role) + " LOGIN PASSWORD " + SqlQuote(verifier),
                 nullptr, error, shown.c_str())) {
      return false;
    }
  }
  if (!su.Exec("SELECT COUNT(*) FROM pg_database WHERE datname = " + SqlQuote(o.pg_database),
               &found, error)) {
    return false;
  }
  const std::string database = Identifier(o.pg_database);
  if (found != "0" && o.force) {
    if (!su.Exec("DROP DATABASE " + database + " WITH (FORCE)", nullptr, error)) return false;
    found = "0";
  }
  if (found == "0") {
    if (!su.Exec("CREATE DATABASE " + database + " OWNER " + Identifier(role) +
                     " ENCODING 'UTF8' TEMPLATE template0",
                 nullptr, error)) {
      return false;
    }
    *report += "postgresql: database " + o.pg_database + " created\n";
  } else if (!su.Exec("ALTER DATABASE " + database + " OWNER TO " + Identifier(role), nullptr,
                      error)) {
    return false;
  }
  // Every role may connect to a new database unless told otherwise: only
  // the site's role may connect to this one.
  if (!su.Exec("REVOKE ALL ON DATABASE " + database + " FROM PUBLIC", nullptr, error) ||
      !su.Exec("GRANT CONNECT, TEMPORARY ON DATABASE " + database + " TO " + Identifier(role),
               nullptr, error)) {
    return false;
  }
  // The tables of a database made before the site had its own role (owned
  // by the built-in login) become the site role's, with their sequences, so
  // the service and the console may do all they do.
  AdminConnection in_db;
  if (!in_db.OpenString(SuperuserConnectionString(o, o.pg_database), error)) {
    *error =
        "cannot connect to database " + o.pg_database + " as " + o.pg_superuser + ": " + *error;
    return false;
  }
  if (!in_db.Exec("DO $$DECLARE r record; BEGIN FOR r IN SELECT c.relname FROM pg_class c JOIN "
                  "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND "
                  "c.relkind IN ('r', 'p', 'v', 'm') AND pg_get_userbyid(c.relowner) <> " +
                      SqlQuote(role) +
                      " LOOP EXECUTE format('ALTER TABLE public.%I OWNER TO %I', r.relname, " +
                      SqlQuote(role) + "); END LOOP; END$$",
                  nullptr, error)) {
    return false;
  }
  if (keep) {
    *report += "credentials: kept (role " + role + ")\n";
  } else {
    if (!WriteSiteLogin(o.root, site, report, error)) return false;
    *report += "credentials: role " + role + " with a new random password" +
               (kept != nullptr ? std::string(" (the old one no longer works)") : "") +
               ", kept in the registry file for the service and the console; a computer that "
               "shares the database needs a copy\n";
  }
  *login = site;
  return true;
}
}  // namespace

bool MakeSqliteDatabase(const Options& o, std::string* report, std::string* error) {
  std::string db = SqliteDatabasePath(o);
  std::error_code ec;
  if (o.force) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db + suffix, ec);
  }
  // The driver would create a missing file with the process's umask (world
  // readable, as a rule); an empty file is a valid empty database, so it is
  // made here with the mode it must have. The driver gives the files it makes
  // beside it (-wal, -shm, -journal) the database's mode.
  int fd = open(db.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDatabaseFileMode);
  if (fd >= 0) {
    bool ok = fchmod(fd, kDatabaseFileMode) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
      *error = db + ": " + std::strerror(errno);
      return false;
    }
  } else if (errno != EEXIST) {
    *error = "cannot create " + db + ": " + std::strerror(errno);
    return false;
  } else {
    // A database made before this rule was kept world readable: take that
    // away from it and the files beside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      struct stat st;
      std::string path = db + suffix;
      if (stat(path.c_str(), &st) == 0 && (st.st_mode & 07) != 0 &&
          chmod(path.c_str(), st.st_mode & 07770) == 0) {
        *report += "database: " + path + " no longer readable by others\n";
      }
    }
  }
  AdminConnection c;
  if (!c.OpenDsn(o.dsn, DbLogin::BuiltIn(), error)) return false;
  if (HasSchema(c)) {
    *report += "database: " + db + " kept (it already holds the schema)\n";
    return true;
  }
  if (!RunSqlScript(c.dbc(), kSqliteSchema, error)) return false;
  *report += "database: " + db + " created\n";
  return true;
}

bool MakePostgresDatabase(const Options& o, std::string* report, std::string* error) {
  DbLogin kept;
  bool have_kept = ReadSiteLogin(o.root, &kept);
  // Without a superuser the database and the role exist already: the
  // registry's login reaches them, or the built-in one for an installation
  // made before sites had their own.
  DbLogin login = have_kept ? kept : DbLogin::BuiltIn();
  if (o.pg_superuser.empty()) {
    if (!o.pg_role.empty()) {
      *error = "--role needs --superuser: only a superuser makes the role";
      return false;
    }
    *report += have_kept ? "credentials: kept (role " + kept.user + ")\n"
                         : std::string(
                               "credentials: none of its own, the built-in login is "
                               "used; run kestrel-init with --superuser to make the "
                               "site's role\n");
  } else if (!MakeSiteRoleAndDatabase(o, have_kept ? &kept : nullptr, &login, report, error)) {
    return false;
  }
  AdminConnection c;
  if (!c.OpenDsn(o.dsn, login, error)) return false;
  if (HasSchema(c)) {
    *report += "database: " + o.pg_database + " kept (it already holds the schema)\n";
    return true;
  }
  if (!RunSqlScript(c.dbc(), kPostgresSchema, error)) return false;
  *report += "database: " + o.pg_database + " on " + o.pg_host + ":" + std::to_string(o.pg_port) +
             " given the schema\n";
  return true;
}

}  // namespace kestrel::provision
