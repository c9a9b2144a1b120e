// Small helpers over the ODBC 3 API shared by both forms of the access layer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace kestrel::db {

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The diagnostic records of a handle as "SQLSTATE: text" lines; for errors
// shown to an administrator (provisioning, tools), never on the request path.
std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Runs a script of statements separated by ';' at the end of a line, on a
// statement of its own. Lines starting with "--" are comments. On failure
// error names the statement and the driver's message.
bool RunSqlScript(SQLHDBC dbc, const std::string& script, std::string* error);

}  // namespace kestrel::db
