// Small helpers over the ODBC 3 API shared by both forms of the access layer
// and by provisioning. This header brings in the driver's headers: it is for
// the layer's .cc files and the tools that speak ODBC themselves, never for
// the service's headers or code (they use db_result.h and connection.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "database/db_result.h"
#include "database/driver_handles.h"
#include "database/result_columns.h"

namespace kestrel::db {

// The layer's headers hold the driver's handles and lengths under their own
// names; they must be the driver's types, passed through unconverted.
static_assert(std::is_same_v<SQLHENV, EnvironmentHandle>);
static_assert(std::is_same_v<SQLHDBC, ConnectionHandle>);
static_assert(std::is_same_v<SQLHSTMT, StatementHandle>);
static_assert(std::is_same_v<SQLLEN, ValueLength>);
static_assert(std::is_same_v<SQLULEN, ColumnSize>);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A driver's return code in the layer's terms.
inline DbResult ResultOf(SQLRETURN rc) {
  if (Succeeded(rc)) return DbResult::kOk;
  return rc == SQL_NO_DATA ? DbResult::kNoData : DbResult::kFailed;
}

// The diagnostic records of a handle as "SQLSTATE: text" lines; for errors
// shown to an administrator (provisioning, tools), never on the request path.
std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Runs a script of statements separated by ';' at the end of a line, on a
// statement of its own. Lines starting with "--" are comments. On failure
// error names the statement and the driver's message.
bool RunSqlScript(SQLHDBC dbc, const std::string& script, std::string* error);

// Runs sql on stmt and binds up to 15 result columns into cols. Returns the
// column count (0 when there is no result set or the statement failed) and
// stores the SQLExecDirect and SQLNumResultCols results.
int ExecuteAndBind(SQLHSTMT stmt, const char* sql, ColumnArea cols, SQLRETURN* exec_rc,
                   SQLRETURN* numcols_rc);

// One SQLFetch. A NULL column reads as empty text on every row: the drivers
// leave the buffer as it was, which would show the previous row's value.
SQLRETURN FetchRow(SQLHSTMT stmt, int count, ColumnArea cols);

void CloseAndUnbind(SQLHSTMT stmt);

}  // namespace kestrel::db
