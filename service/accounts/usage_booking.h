// The accounting cycle's booking of one user's usage of one run: today's
// statistics rows, the time and traffic allowances with their billing
// entries, and the user's group. Every UPDATE writes the in-memory total,
// so a write that fails is made good by the next one.
//
// Thresholds: received bytes go to the day row above 100 (or with more than
// 100 sent bytes waiting), to the limits from 100; online seconds go to the
// day row above 1, to the time limit from 1.
#pragma once

#include <cstdint>

#include "service/accounts/accounts.h"

namespace kestrel::service {

inline constexpr double kMegabytesPerByte = 9.5367431640625e-07;

// One user's usage of this run, taken at the start of the user's turn.
struct RunUsage {
  int64_t received = 0;  // bytes received; the counter is already zeroed
  uint32_t seconds = 0;  // whole seconds online since the last run
};

// Takes the user's received bytes (zeroing the counter in the same atomic
// step as the request path's additions) and online seconds, and moves
// accounted_tick up to activity_tick.
RunUsage TakeRunUsage(_IPSTAT* user);

// Whether booking this run runs any statement: received bytes from 100, more
// than 100 sent bytes waiting, or a second online.
bool RunHasUsage(const _IPSTAT& user, const RunUsage& usage);

// Books one run of a registered user: day traffic, day time, the time
// limit, the traffic limit and the group. Call under the accounts lock.
void BookRunUsage(const Accounts& a, _IPSTAT* user, const RunUsage& usage);

}  // namespace kestrel::service
