/*
 * Maps the service's answer to an action: only 666, 668 and 669 refuse, by reset for TCP,
 * otherwise by drop.
 */
#include "filter/verdict.h"

#include <netinet/in.h>

namespace kestrel::filter {

Action ActionForAnswer(int32_t answer, uint8_t protocol) {
  if (answer != 666 && answer != 668 && answer != 669) return Action::kAccept;
  return RefusalAction(protocol);
}

Action RefusalAction(uint8_t protocol) {
  return protocol == IPPROTO_TCP ? Action::kReset : Action::kDrop;
}

}  // namespace kestrel::filter
