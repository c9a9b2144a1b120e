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

#include <cstdint>
#include <string>
#include <string_view>

#include "database/driver_handles.h"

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
  bool Integer(StatementHandle stmt, int n, uint32_t value);
  // column_size 0 means the text's length.
  bool Text(StatementHandle stmt, int n, std::string_view text, ColumnSize column_size = 0);
  bool Real(StatementHandle stmt, int n, double value);
  bool Date(StatementHandle stmt, int n, int year, int month, int day);

  // A date as the driver reads it (its SQL_DATE_STRUCT).
  struct DateValue {
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
  };

 private:
  struct Slot {
    uint32_t integer = 0;
    double real = 0;
    DateValue date;
    std::string text;
    ValueLength indicator = 0;
  };
  Slot* At(int n) { return n >= 1 && n <= kMaxParameters ? &slots_[n - 1] : nullptr; }
  Slot slots_[kMaxParameters];
};

}  // namespace kestrel::db
