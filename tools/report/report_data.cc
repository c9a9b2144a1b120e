/*
 * Report helpers: the remainder of an allowance and the words for a program's block reason code.
 */
#include "tools/report/report_data.h"

namespace kestrel::report {

double Allowance::Left() const {
  // Never negative: used 120 against a limit of 100 gives 0.
  if (used_up || used >= limit) return 0;
  return limit - used;
}

std::string BlockReasonText(int reason) {
  switch (reason) {
    case 1:
      return "blocked by its group";
    case 2:
      return "allowance used up";
    case 666:
      return "new program";
    default:
      return "blocked manually";
  }
}

}  // namespace kestrel::report
