/*
 * Lays out a Table as aligned terminal text. It first measures each column as the widest of its
 * header and cells, then writes the header line and one line per row, padding every cell to its
 * column width.
 */
#include "tools/report/text_table.h"

#include <algorithm>

namespace kestrel::report {

size_t TextWidth(const std::string& text) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é" counts
  // as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string FormatTextTable(const Table& table, bool bold) {
  const size_t n = table.columns.size();
  std::vector<size_t> width(n, 0);
  for (size_t c = 0; c < n; ++c) width[c] = TextWidth(table.columns[c].header);
  for (const auto& row : table.rows) {
    // Missing cells count as empty, and cells beyond the column count are ignored.
    for (size_t c = 0; c < n && c < row.size(); ++c) {
      width[c] = std::max(width[c], TextWidth(row[c]));
    }
  }
  std::string out;
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string text;
    for (size_t c = 0; c < n; ++c) {
      const std::string& cell = c < cells.size() ? cells[c] : std::string();
      size_t pad = width[c] - std::min(width[c], TextWidth(cell));
      if (c > 0) text += "  ";
      if (table.columns[c].number) {
        text.append(pad, ' ');
        text += cell;
      } else {
        text += cell;
        if (c + 1 < n) text.append(pad, ' ');
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (header && bold) text = "\x1b[1m" + text + "\x1b[0m";
    out += text;
    out += '\n';
  };
  std::vector<std::string> headers;
  for (const Column& c : table.columns) headers.push_back(c.header);
  line(headers, true);
  for (const auto& row : table.rows) line(row, false);
  return out;
}

}  // namespace kestrel::report
