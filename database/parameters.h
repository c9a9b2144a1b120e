// Input parameters of a statement in the four forms the statements use:
//
//   form     C type            SQL type             column size
//   integer  SQL_C_ULONG       SQL_INTEGER          0
//   text     SQL_C_CHAR        SQL_CHAR             length of the text
//   real     SQL_C_DOUBLE      SQL_DOUBLE           0
//   date     SQL_C_TYPE_DATE   SQL_TYPE_TIMESTAMP   6
//
// Reals go as SQL_DOUBLE: as SQL_REAL the PostgreSQL driver stores float4 and
// usage totals lose precision. Each value is copied into storage that the
// statement owns, so a binding stays valid until it is replaced, as the
// statements expect (nothing resets parameters between statements).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::db {

class Parameters {
 public:
  static constexpr int kMaxParameters = 16;

  Parameters() {
    for (Slot& s : slots_) s.text.reserve(256);
  }
  Parameters(const Parameters&) = delete;
  Parameters& operator=(const Parameters&) = delete;

  // n counts from 1. False when n is out of range or the driver refuses.
  bool Integer(SQLHSTMT stmt, int n, uint32_t value);
  // column_size 0 means the text's length.
  bool Text(SQLHSTMT stmt, int n, std::string_view text, SQLULEN column_size = 0);
  bool Real(SQLHSTMT stmt, int n, double value);
  bool Date(SQLHSTMT stmt, int n, int year, int month, int day);

 private:
  struct Slot {
    SQLUINTEGER integer = 0;
    double real = 0;
    SQL_DATE_STRUCT date{};
    std::string text;
    SQLLEN indicator = 0;
  };
  Slot* At(int n) { return n >= 1 && n <= kMaxParameters ? &slots_[n - 1] : nullptr; }
  Slot slots_[kMaxParameters];
};

}  // namespace kestrel::db
