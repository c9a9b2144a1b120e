// A table of texts, as the report's sections hold them before they are
// printed: column headers, which columns hold numbers (right-aligned in
// text), and rows of cells.
#pragma once

#include <string>
#include <vector>

namespace kestrel::report {

struct Column {
  std::string header;
  bool number = false;
};

struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // each as many cells as columns
};

}  // namespace kestrel::report
