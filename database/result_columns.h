// The result area of a statement: 15 text buffers, one per result column,
// and their length indicators. Every result column arrives as text; the
// service's buffers hold 2048 bytes, the console's 255.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

namespace kestrel::db {

inline constexpr int kResultColumns = 15;
inline constexpr size_t kServiceColumnSize = 2048;
inline constexpr size_t kConsoleColumnSize = 255;

// ExecQuery's answer when the statement produced no result columns.
inline constexpr int kNoResult = 100;

// Fetch modes of ExecQuery and ExecuteSql.
inline constexpr int kFetchLast = 0;   // fetch every row, keep the last
inline constexpr int kFetchFirst = 1;  // fetch one row
inline constexpr int kFetchOpen = 2;   // leave the cursor open for the caller

template <size_t kSize>
struct ResultColumns {
  static constexpr size_t kColumnSize = kSize;
  char text[kResultColumns][kSize];
  SQLLEN indicator[kResultColumns];

  void Clear() {
    for (int i = 0; i < kResultColumns; ++i) {
      text[i][0] = '\0';
      indicator[i] = 0;
    }
  }
  // Column n counted from 1, as in the statements.
  const char* col(int n) const { return text[n - 1]; }
};

// Runs sql on stmt and binds up to 15 result columns into cols. Returns the
// column count (0 when there is no result set or the statement failed) and
// stores the SQLExecDirect result in *exec_rc.
template <size_t kSize>
int ExecuteAndBind(SQLHSTMT stmt, const char* sql, ResultColumns<kSize>* cols, SQLRETURN* exec_rc,
                   SQLRETURN* numcols_rc) {
  cols->Clear();
  *exec_rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  SQLSMALLINT count = 0;
  *numcols_rc = SQLNumResultCols(stmt, &count);
  if (!(*numcols_rc == SQL_SUCCESS || *numcols_rc == SQL_SUCCESS_WITH_INFO)) count = 0;
  if (count > kResultColumns) count = kResultColumns;
  if (count <= 0) {
    SQLCloseCursor(stmt);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, cols->text[i],
               static_cast<SQLLEN>(kSize), &cols->indicator[i]);
  }
  return count;
}

// One SQLFetch. A NULL column reads as empty text on every row: the drivers
// leave the buffer as it was, which would show the previous row's value.
template <size_t kSize>
SQLRETURN FetchRow(SQLHSTMT stmt, int count, ResultColumns<kSize>* cols) {
  SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    for (int i = 0; i < count && i < kResultColumns; ++i) {
      if (cols->indicator[i] == SQL_NULL_DATA) cols->text[i][0] = '\0';
    }
  }
  return rc;
}

inline void CloseAndUnbind(SQLHSTMT stmt) {
  SQLCloseCursor(stmt);
  SQLFreeStmt(stmt, SQL_UNBIND);
}

}  // namespace kestrel::db
