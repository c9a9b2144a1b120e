// The outcome of a step of a statement (a fetch), in the access layer's own
// terms: the driver's return codes stay inside the layer's .cc files.
#pragma once

#include <cstdint>

namespace kestrel::db {

enum class DbResult : uint8_t {
  kOk,      // the step succeeded (with or without diagnostics)
  kNoData,  // no (further) row
  kFailed,  // the driver refused or the statement is not usable
};

[[nodiscard]] constexpr bool Succeeded(DbResult r) { return r == DbResult::kOk; }

}  // namespace kestrel::db
