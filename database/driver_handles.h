// The driver manager's handles and lengths as the access layer's headers
// hold them, so that code above the layer never includes the driver's
// headers. The layer's .cc files pass them to the driver as they are;
// odbc_util.h checks that they are the driver's own types.
#pragma once

#include <cstdint>

namespace kestrel::db {

using EnvironmentHandle = void*;
using ConnectionHandle = void*;
using StatementHandle = void*;
// The length or null indicator of a bound value or result column.
using ValueLength = std::int64_t;
// The size of a bound parameter's column.
using ColumnSize = std::uint64_t;

}  // namespace kestrel::db
