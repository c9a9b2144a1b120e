/*
 * Binds statement input parameters with SQLBindParameter. Each method copies its value into the
 * slot that At picks for n and binds that slot's storage and indicator, so the driver reads memory
 * that outlives the caller's argument. Binding the same n again overwrites the slot and replaces
 * the binding. An n outside 1 to kMaxParameters, or a refusal from the driver, gives false.
 */
#include "database/parameters.h"

#include <cstddef>
#include <type_traits>

#include "database/odbc_util.h"

namespace kestrel::db {

// The slots hold values in the driver's own layouts.
static_assert(std::is_same_v<SQLUINTEGER, uint32_t>);
static_assert(sizeof(Parameters::DateValue) == sizeof(SQL_DATE_STRUCT) &&
              offsetof(Parameters::DateValue, year) == offsetof(SQL_DATE_STRUCT, year) &&
              offsetof(Parameters::DateValue, month) == offsetof(SQL_DATE_STRUCT, month) &&
              offsetof(Parameters::DateValue, day) == offsetof(SQL_DATE_STRUCT, day));

bool Parameters::Integer(StatementHandle stmt, int n, uint32_t value) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->integer = value;
  // An indicator of 0 is neither SQL_NULL_DATA nor SQL_NTS, so the driver takes the fixed-size
  // value as present.
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_ULONG, SQL_INTEGER, 0, 0, &s->integer, 0, &s->indicator));
}

bool Parameters::Text(StatementHandle stmt, int n, std::string_view text, ColumnSize column_size) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->text.assign(text.data(), text.size());
  // SQL_NTS makes the driver find the length at the terminating null, which std::string keeps
  // after its data.
  s->indicator = SQL_NTS;
  // The declared size is the caller's size or else the text's length, and never 0. For example,
  // "abc" with no size binds as SQL_CHAR(3), and "" binds as SQL_CHAR(1).
  SQLULEN size = column_size != 0 ? column_size : s->text.size();
  if (size == 0) size = 1;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT, SQL_C_CHAR,
                                    SQL_CHAR, size, 0, s->text.data(), 0, &s->indicator));
}

bool Parameters::Real(StatementHandle stmt, int n, double value) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->real = value;
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &s->real, 0, &s->indicator));
}

bool Parameters::Date(StatementHandle stmt, int n, int year, int month, int day) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->date.year = static_cast<int16_t>(year);
  s->date.month = static_cast<uint16_t>(month);
  s->date.day = static_cast<uint16_t>(day);
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 6, 0, &s->date, 0,
                                    &s->indicator));
}

}  // namespace kestrel::db
