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

namespace kestrel::provision {
namespace {

namespace fs = std::filesystem;
using db::Diagnostics;
using db::kBuiltInPassword;
using db::kBuiltInUser;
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
  bool OpenDsn(const std::string& dsn, std::string* error) {
    if (!Alloc(error)) return false;
    SQLRETURN rc =
        SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(kBuiltInUser)), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(kBuiltInPassword)), SQL_NTS);
    if (!Succeeded(rc)) {
      *error = "cannot connect to data source " + dsn + ": " + Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return false;
    }
    connected_ = true;
    return true;
  }
  // Runs one statement; returns the first column of the first row, if any.
  bool Exec(const std::string& sql, std::string* first, std::string* error) {
    SQLHSTMT stmt;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      *error = Diagnostics(SQL_HANDLE_DBC, dbc_);
      return false;
    }
    SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    bool ok = Succeeded(rc) || rc == SQL_NO_DATA;
    if (!ok) *error = sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt);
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
  if (!c.OpenDsn(o.dsn, error)) return false;
  if (HasSchema(c)) {
    *report += "database: " + db + " kept (it already holds the schema)\n";
    return true;
  }
  if (!RunSqlScript(c.dbc(), kSqliteSchema, error)) return false;
  *report += "database: " + db + " created\n";
  return true;
}

bool MakePostgresDatabase(const Options& o, std::string* report, std::string* error) {
  if (!o.pg_superuser.empty()) {
    AdminConnection su;
    std::string cs = std::string("Driver=") + kPostgresDriverName + ";Servername=" + o.pg_host +
                     ";Port=" + std::to_string(o.pg_port) +
                     ";Database=postgres;Uid=" + o.pg_superuser +
                     ";Pwd=" + o.pg_superuser_password + ";";
    if (!su.OpenString(cs, error)) {
      *error = "cannot connect to PostgreSQL as " + o.pg_superuser + ": " + *error;
      return false;
    }
    std::string found;
    if (!su.Exec("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'administrator'", &found, error)) {
      return false;
    }
    std::string verb = found == "0" ? "CREATE" : "ALTER";
    if (!su.Exec(verb + " ROLE administrator LOGIN PASSWORD " + SqlQuote(kBuiltInPassword), nullptr,
                 error)) {
      return false;
    }
    if (!su.Exec("SELECT COUNT(*) FROM pg_database WHERE datname = " + SqlQuote(o.pg_database),
                 &found, error)) {
      return false;
    }
    if (found != "0" && o.force) {
      if (!su.Exec("DROP DATABASE \"" + o.pg_database + "\" WITH (FORCE)", nullptr, error)) {
        return false;
      }
      found = "0";
    }
    if (found == "0") {
      if (!su.Exec("CREATE DATABASE \"" + o.pg_database +
                       "\" OWNER administrator ENCODING 'UTF8' TEMPLATE template0",
                   nullptr, error)) {
        return false;
      }
      *report += "postgresql: database " + o.pg_database + " created\n";
    }
  }
  AdminConnection c;
  if (!c.OpenDsn(o.dsn, error)) return false;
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
