#include "database/parameters.h"

#include "database/odbc_util.h"

namespace kestrel::db {

bool Parameters::Integer(SQLHSTMT stmt, int n, uint32_t value) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->integer = value;
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_ULONG, SQL_INTEGER, 0, 0, &s->integer, 0, &s->indicator));
}

bool Parameters::Text(SQLHSTMT stmt, int n, std::string_view text, SQLULEN column_size) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->text.assign(text.data(), text.size());
  s->indicator = SQL_NTS;
  SQLULEN size = column_size != 0 ? column_size : s->text.size();
  if (size == 0) size = 1;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT, SQL_C_CHAR,
                                    SQL_CHAR, size, 0, s->text.data(), 0, &s->indicator));
}

bool Parameters::Real(SQLHSTMT stmt, int n, double value) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->real = value;
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &s->real, 0, &s->indicator));
}

bool Parameters::Date(SQLHSTMT stmt, int n, int year, int month, int day) {
  Slot* s = At(n);
  if (s == nullptr) return false;
  s->date.year = static_cast<SQLSMALLINT>(year);
  s->date.month = static_cast<SQLUSMALLINT>(month);
  s->date.day = static_cast<SQLUSMALLINT>(day);
  s->indicator = 0;
  return Succeeded(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                    SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 6, 0, &s->date, 0,
                                    &s->indicator));
}

}  // namespace kestrel::db
