// A table as aligned columns of plain text for a terminal: numbers to the
// right, texts to the left, two spaces between columns, the last text column
// unpadded. Headers are bold only when `bold` is set (a terminal that takes
// escape sequences); nothing else is ever coloured.
#pragma once

#include <string>

#include "tools/report/table.h"

namespace kestrel::report {

std::string FormatTextTable(const Table& table, bool bold);

// The width of a UTF-8 text in terminal columns, counting each code point
// as one column (paths and host names are mostly ASCII).
size_t TextWidth(const std::string& text);

}  // namespace kestrel::report
