/*
 * Holds one ODBC environment, connection and statement for the console and runs statements on them
 * directly, with no locking and no reconnection. Connect releases any earlier connection first,
 * then builds the handles in order and frees everything on any failure. Disconnect treats a null
 * statement handle as nothing to release. ExecuteSql shares the odbc_util helpers with the service
 * but returns the driver's status codes.
 */
#include "database/console_db.h"

#include "database/odbc_util.h"

namespace kestrel::db {

int ConsoleDb::Connect(const std::string& dsn, const std::string& user, const std::string& pass) {
  Disconnect();
  bool ok = Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) &&
            Succeeded(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
            Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_));
  if (ok) {
    ok = Succeeded(SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())),
                              SQL_NTS, reinterpret_cast<SQLCHAR*>(const_cast<char*>(user.c_str())),
                              SQL_NTS, reinterpret_cast<SQLCHAR*>(const_cast<char*>(pass.c_str())),
                              SQL_NTS));
    // Setting dbc_ to null here makes the cleanup below skip SQLDisconnect for a handle that never
    // connected.
    if (!ok) {
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
    }
  }
  if (ok) ok = Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_));
  if (!ok) {
    stmt_ = SQL_NULL_HSTMT;
    if (dbc_ != SQL_NULL_HDBC) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    return 0;
  }
  return 1;
}

int ConsoleDb::ConnectLocal(const std::string& dsn, const DbLogin& login) {
  return Connect(dsn, login.user, login.password);
}

int ConsoleDb::ConnectSqlServer(const std::string& dsn, const std::string& name,
                                const std::string& pass) {
  return Connect(dsn, name, pass);
}

void ConsoleDb::Disconnect() {
  // stmt_ is set only when Connect completed; a failed Connect has already freed its other
  // handles.
  if (stmt_ == SQL_NULL_HSTMT) return;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
  stmt_ = SQL_NULL_HSTMT;
  dbc_ = SQL_NULL_HDBC;
  env_ = SQL_NULL_HENV;
}

SQLRETURN ConsoleDb::ExecuteSql(const char* sql, int mode) {
  SQLRETURN exec_rc, numcols_rc;
  column_count_ = ExecuteAndBind(stmt_, sql, cols_.area(), &exec_rc, &numcols_rc);
  if (column_count_ == 0) return SQL_NO_DATA;
  SQLRETURN last = numcols_rc;
  switch (mode) {
    case kFetchLast: {
      SQLRETURN rc;
      while (Succeeded(rc = FetchRow(stmt_, column_count_, cols_.area()))) last = rc;
      // The loop ends on the first unsuccessful fetch and returns that status: three rows give
      // SQL_NO_DATA, with row three still in the buffers.
      last = rc;
      CloseAndUnbind(stmt_);
      return last;
    }
    case kFetchFirst:
      last = FetchRow(stmt_, column_count_, cols_.area());
      CloseAndUnbind(stmt_);
      return last;
    case kFetchOpen:
      // The cursor stays open for Fetch and CloseCursor.
      return numcols_rc;
    default:
      CloseAndUnbind(stmt_);
      return numcols_rc;
  }
}

SQLRETURN ConsoleDb::Fetch() { return FetchRow(stmt_, column_count_, cols_.area()); }

void ConsoleDb::CloseCursor() { CloseAndUnbind(stmt_); }

}  // namespace kestrel::db
