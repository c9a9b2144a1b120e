// The console's database connection: one environment, one connection and one
// statement, whose 15 result buffers of 255 bytes every console statement
// shares. ExecuteSql differs from the service's ExecQuery: it never
// reconnects and answers with the status of its last fetch.
//
// Thread safety: none. The console runs every statement on its user
// interface thread.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "database/login.h"
#include "database/parameters.h"
#include "database/result_columns.h"
#include "platform/text_number.h"

namespace kestrel::db {

class ConsoleDb {
 public:
  ConsoleDb() = default;
  ~ConsoleDb() { Disconnect(); }
  ConsoleDb(const ConsoleDb&) = delete;
  ConsoleDb& operator=(const ConsoleDb&) = delete;

  // The site's login (or the built-in one) on a data source. 1 or 0
  // (nothing stays allocated).
  int ConnectLocal(const std::string& dsn, const DbLogin& login);
  // The built-in login on a data source.
  int ConnectLocal(const std::string& dsn) { return ConnectLocal(dsn, DbLogin::BuiltIn()); }
  // The data source, login and password copied from `system`. 1 or 0.
  int ConnectSqlServer(const std::string& dsn, const std::string& name, const std::string& pass);
  // Releases the statement, the connection and the environment, if any.
  void Disconnect();
  bool connected() const { return stmt_ != SQL_NULL_HSTMT; }

  bool BindInteger(int n, uint32_t value) { return params_.Integer(stmt_, n, value); }
  bool BindText(int n, std::string_view text, SQLULEN column_size = 0) {
    return params_.Text(stmt_, n, text, column_size);
  }
  bool BindReal(int n, double value) { return params_.Real(stmt_, n, value); }
  bool BindDate(int n, int year, int month, int day) {
    return params_.Date(stmt_, n, year, month, day);
  }

  // Mode 0 and 1: the status of the last SQLFetch (SQL_SUCCESS when the
  // buffers hold a row, SQL_NO_DATA after the last). Mode 2: the status of
  // SQLNumResultCols, with the cursor left open. 100 when the statement
  // produced no result columns.
  SQLRETURN ExecuteSql(const char* sql, int mode);
  SQLRETURN Fetch();
  void CloseCursor();

  const char* col(int n) const { return cols_.col(n); }
  int Int(int n) const { return platform::AtoI(col(n)); }
  double Real(int n) const { return platform::AtoF(col(n)); }
  SQLHSTMT handle() const { return stmt_; }
  SQLHDBC connection() const { return dbc_; }

 private:
  int Connect(const std::string& dsn, const std::string& user, const std::string& pass);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  ResultColumns<kConsoleColumnSize> cols_;
  Parameters params_;
  int column_count_ = 0;
};

}  // namespace kestrel::db
