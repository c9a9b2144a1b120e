// The result area of a statement: 15 text buffers, one per result column,
// and their length indicators. Every result column arrives as text; the
// service's buffers hold 2048 bytes, the console's 255.
#pragma once

#include <cstddef>

#include "database/driver_handles.h"

namespace kestrel::db {

inline constexpr int kResultColumns = 15;
inline constexpr size_t kServiceColumnSize = 2048;
inline constexpr size_t kConsoleColumnSize = 255;

// ExecQuery's answer when the statement produced no result columns.
inline constexpr int kNoResult = 100;

// Fetch modes of ExecQuery and ExecuteSql.
inline constexpr int kFetchLast = 0;   // fetch every row, keep the last
inline constexpr int kFetchFirst = 1;  // fetch one row
inline constexpr int kFetchOpen = 2;   // leave the cursor open for the caller

// A result area seen without its buffer size in the type: kResultColumns
// buffers of column_size bytes, one after the other, and their indicators.
struct ColumnArea {
  char* text;
  size_t column_size;
  ValueLength* indicator;
};

template <size_t kSize>
struct ResultColumns {
  static constexpr size_t kColumnSize = kSize;
  char text[kResultColumns][kSize];
  ValueLength indicator[kResultColumns];

  void Clear() {
    for (int i = 0; i < kResultColumns; ++i) {
      text[i][0] = '\0';
      indicator[i] = 0;
    }
  }
  // Column n counted from 1, as in the statements.
  const char* col(int n) const { return text[n - 1]; }
  ColumnArea area() { return {reinterpret_cast<char*>(&text), kSize, indicator}; }
};

}  // namespace kestrel::db
