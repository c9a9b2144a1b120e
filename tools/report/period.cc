/*
 * Parses, steps and prints calendar days and periods. ParseDate and ParseMonth check text and fill
 * a Date or Period, NextDay and NextMonth step forward with month lengths from DaysInMonth, and
 * the text functions print a Date dashed or dotted, or a Period in its shortest form.
 */
#include "tools/report/period.h"

#include <cstdio>
#include <ctime>

namespace kestrel::report {
namespace {

// Reads exactly n decimal digits from index at into *out; it returns false and leaves *out
// untouched when any position is past the end or is not a digit.
bool Digits(const std::string& text, size_t at, size_t n, int* out) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 give 29, while 1900 gives 28.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  // month must be 1 to 12 here; ParseDate and ParseMonth check the range before calling, through
  // short-circuit order.
  return kDays[month - 1];
}

bool ParseDate(const std::string& text, Date* out) {
  Date d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, &d.year) ||
      !Digits(text, 5, 2, &d.month) || !Digits(text, 8, 2, &d.day)) {
    return false;
  }
  // Rejects impossible days such as 2023-02-29, since DaysInMonth gives 28 for that month.
  if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > DaysInMonth(d.year, d.month)) {
    return false;
  }
  *out = d;
  return true;
}

bool ParseMonth(const std::string& text, Period* out) {
  int year = 0, month = 0;
  if (text.size() != 7 || text[4] != '-' || !Digits(text, 0, 4, &year) ||
      !Digits(text, 5, 2, &month) || year < 1970 || month < 1 || month > 12) {
    return false;
  }
  out->from = {year, month, 1};
  out->to = {year, month, DaysInMonth(year, month)};
  return true;
}

Date Today() {
  time_t now = time(nullptr);
  struct tm t;
  // localtime_r gives the local calendar day, not the UTC one.
  localtime_r(&now, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

Date NextDay(const Date& d) {
  if (d.day < DaysInMonth(d.year, d.month)) return {d.year, d.month, d.day + 1};
  // The last day of a month rolls over, so 2026-12-31 gives 2027-01-01.
  return NextMonth(d);
}

Date NextMonth(const Date& d) {
  if (d.month < 12) return {d.year, d.month + 1, 1};
  return {d.year + 1, 1, 1};
}

std::string DateText(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string JournalDateText(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", d.year, d.month, d.day);
  return buf;
}

std::string PeriodText(const Period& p) {
  if (p.from == p.to) return DateText(p.from);
  // A span from the first to the last day of one month prints as "YYYY-MM": 2026-02-01 to
  // 2026-02-28 gives "2026-02".
  if (p.from.day == 1 && p.to.year == p.from.year && p.to.month == p.from.month &&
      p.to.day == DaysInMonth(p.to.year, p.to.month)) {
    return DateText(p.from).substr(0, 7);
  }
  return DateText(p.from) + " to " + DateText(p.to);
}

}  // namespace kestrel::report
