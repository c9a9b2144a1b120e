// The report's statements: plain SELECTs that read the same on SQLite and
// PostgreSQL. Days are compared as the rows hold them: "current_time" from
// the first day to before the day after the last, access_time between
// "YYYY.MM.DD 00:00:00" and "YYYY.MM.DD 23:59:59" (the journal's text form
// sorts as text). Each returns false with *error naming the statement that
// failed and the driver's message.
#pragma once

#include <string>

#include "database/console_db.h"
#include "tools/report/report_data.h"

namespace kestrel::report {

bool ReadPrograms(db::ConsoleDb* db, ReportData* data, std::string* error);
// The top most visited hosts (all when top is 0), and the visit counts.
bool ReadHosts(db::ConsoleDb* db, int top, ReportData* data, std::string* error);
bool ReadRefusals(db::ConsoleDb* db, ReportData* data, std::string* error);

}  // namespace kestrel::report
