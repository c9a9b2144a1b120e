#include "database/odbc_util.h"

#include <sstream>

namespace kestrel::db {

std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string out;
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
    if (trimmed.back() != ';') continue;
    sql.erase(sql.size() - 2);  // the ';' and the line end
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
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

}  // namespace kestrel::db
