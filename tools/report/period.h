// The reporting period: one day, one calendar month or a range of days, as
// the first and last day (inclusive) in the local calendar. Days are
// "YYYY-MM-DD", the form the usage rows' "current_time" reads back in.
#pragma once

#include <string>

namespace kestrel::report {

struct Date {
  int year = 0, month = 0, day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

struct Period {
  Date from, to;
};

// "YYYY-MM-DD", a real calendar day between the years 1970 and 9999.
bool ParseDate(const std::string& text, Date* out);
// "YYYY-MM": the month's first and last day.
bool ParseMonth(const std::string& text, Period* out);

Date Today();
Date NextDay(const Date& d);
// The first day of the month after d's.
Date NextMonth(const Date& d);
int DaysInMonth(int year, int month);

std::string DateText(const Date& d);  // "YYYY-MM-DD"
// The same day in the access journal's form, "YYYY.MM.DD".
std::string JournalDateText(const Date& d);
// "2026-12-12", "2026-12" for a whole month, "2026-12-01 to 2026-12-09".
std::string PeriodText(const Period& p);

}  // namespace kestrel::report
