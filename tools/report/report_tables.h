// The report's sections as tables, in two forms: for reading (rounded
// figures, online time as h:mm:ss, allowances in one column) and for
// spreadsheets (every figure in its own column, plain decimals).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/report/report_data.h"
#include "tools/report/table.h"

namespace kestrel::report {

enum class Form { kText, kCsv };

Table ProgramsTable(const ReportData& data, Form form);
Table HostsTable(const ReportData& data, Form form);
// The refused visits; for text only the last `last` of them (all when 0).
Table RefusalsTable(const ReportData& data, Form form, size_t last = 0);
// The refused visits counted by reason, the most frequent first.
std::vector<std::pair<std::string, int>> RefusalsByReason(const ReportData& data);

// "1:02:03" for 1.034 hours.
std::string HoursText(double hours);

}  // namespace kestrel::report
