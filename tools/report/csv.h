// A table as comma-separated values (RFC 4180): a header row, then one line
// per row, every line ended by CRLF; a cell with a comma, a double quote, a
// CR or an LF is quoted, its double quotes doubled.
#pragma once

#include <string>

#include "tools/report/table.h"

namespace kestrel::report {

std::string CsvCell(const std::string& cell);
std::string FormatCsv(const Table& table);

}  // namespace kestrel::report
