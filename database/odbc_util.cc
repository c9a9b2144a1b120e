/*
 * Wraps ODBC calls shared by both access layers: reading diagnostic records as text, running a
 * script of ';'-terminated statements, executing a statement with its result columns bound as text
 * into a fixed area, and fetching a row. A statement is run by ExecuteAndBind, read with FetchRow
 * and finished with CloseAndUnbind.
 */
#include "database/odbc_util.h"

#include <sstream>

namespace kestrel::db {

std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string out;
  // Records are numbered from 1; the loop ends at the first number SQLGetDiagRec does not return
  // successfully.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, i, state, &native, text, sizeof text, &len);
    if (!Succeeded(rc)) break;
    if (!out.empty()) out += "\n";
    out += reinterpret_cast<char*>(state);
    out += ": ";
    out += reinterpret_cast<char*>(text);
  }
  return out;
}

bool RunSqlScript(SQLHDBC dbc, const std::string& script, std::string* error) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
    *error = "cannot allocate a statement: " + Diagnostics(SQL_HANDLE_DBC, dbc);
    return false;
  }
  std::istringstream in(script);
  std::string line;
  std::string sql;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\r')) {
      trimmed.pop_back();
    }
    size_t first = trimmed.find_first_not_of(' ');
    if (first == std::string::npos || trimmed.compare(first, 2, "--") == 0) continue;
    sql += trimmed;
    sql += "\n";
    // A statement ends at a line whose last non-space character is ';', and text with no such line
    // after it is not run. "SELECT 1;" accumulates as "SELECT 1;\n", and erasing two characters
    // leaves "SELECT 1".
    if (trimmed.back() != ';') continue;
    sql.erase(sql.size() - 2);  // the ';' and the line end
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // SQL_NO_DATA, such as a DELETE that matched no rows, counts as success; the first failure
    // stops the script.
    if (!Succeeded(rc) && rc != SQL_NO_DATA) {
      *error = "statement failed: " + sql + "\n" + Diagnostics(SQL_HANDLE_STMT, stmt);
      ok = false;
    }
    SQLCloseCursor(stmt);
    sql.clear();
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ok;
}

int ExecuteAndBind(SQLHSTMT stmt, const char* sql, ColumnArea cols, SQLRETURN* exec_rc,
                   SQLRETURN* numcols_rc) {
  // Every buffer starts as empty text, so a statement with no row or no result reads as empty
  // columns.
  for (int i = 0; i < kResultColumns; ++i) {
    cols.text[static_cast<size_t>(i) * cols.column_size] = '\0';
    cols.indicator[i] = 0;
  }
  *exec_rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  SQLSMALLINT count = 0;
  *numcols_rc = SQLNumResultCols(stmt, &count);
  if (!Succeeded(*numcols_rc)) count = 0;
  // Columns beyond kResultColumns are left unbound and never read.
  if (count > kResultColumns) count = kResultColumns;
  if (count <= 0) {
    SQLCloseCursor(stmt);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR,
               cols.text + static_cast<size_t>(i) * cols.column_size,
               static_cast<SQLLEN>(cols.column_size), &cols.indicator[i]);
  }
  return count;
}

SQLRETURN FetchRow(SQLHSTMT stmt, int count, ColumnArea cols) {
  SQLRETURN rc = SQLFetch(stmt);
  if (Succeeded(rc)) {
    for (int i = 0; i < count && i < kResultColumns; ++i) {
      if (cols.indicator[i] == SQL_NULL_DATA) {
        cols.text[static_cast<size_t>(i) * cols.column_size] = '\0';
      }
    }
  }
  return rc;
}

void CloseAndUnbind(SQLHSTMT stmt) {
  SQLCloseCursor(stmt);
  SQLFreeStmt(stmt, SQL_UNBIND);
}

}  // namespace kestrel::db
