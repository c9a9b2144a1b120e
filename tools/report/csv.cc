/*
 * Builds CSV text: the header row from the columns' headers, then each row's cells, every cell
 * passed through CsvCell.
 */
#include "tools/report/csv.h"

namespace kestrel::report {

std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    // Each double quote is written twice, so a"b comes out as "a""b" once wrapped.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatCsv(const Table& table) {
  std::string out;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    out += CsvCell(table.columns[c].header);
  }
  out += "\r\n";
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ',';
      out += CsvCell(row[c]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace kestrel::report
