// What the filter does with a packet, from the service's answer on it.
#pragma once

#include <cstdint>

namespace kestrel::filter {

enum class Action {
  kAccept,
  kDrop,   // the packet is lost
  kReset,  // dropped, and the TCP connection is reset at once
};

// The service's answer: 0 accepts; 666 (the program is blocked), 668 (a rule
// denies) and 669 (the categories are unreachable and the settings say to
// refuse) refuse: a TCP connection is reset, a UDP datagram dropped. Any
// other answer accepts: the service refuses with those three alone.
Action ActionForAnswer(int32_t answer, uint8_t protocol);
// How a refused packet is refused: a TCP connection is reset, a UDP
// datagram dropped.
Action RefusalAction(uint8_t protocol);

// The action when the service cannot be reached.
inline Action ActionWhenUnreachable(bool fail_closed) {
  return fail_closed ? Action::kDrop : Action::kAccept;
}

}  // namespace kestrel::filter
