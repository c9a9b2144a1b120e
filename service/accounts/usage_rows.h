// The usage rows a user or group is charged to: today's period-0 statistics
// rows and the current limit-period rows (period 1 = day, 2 = calendar
// month), found or created, and the in-memory state bound to them.
//
// The find-or-create SELECTs take the last row by key (ORDER BY on the key,
// which the engines need to return rows in a stable order); creating a new
// limit-period row renews the allowance and unblocks the owner.
#pragma once

#include <cstdint>

#include "service/accounts/accounts.h"

namespace kestrel::service {

int32_t FindOrCreateTrafficRow(const Accounts& a, int32_t user_id, int32_t period);
int32_t FindOrCreateTimeRow(const Accounts& a, int32_t user_id, int32_t period);
int32_t FindOrCreateGroupTrafficRow(const Accounts& a, int32_t group_id);

// The caller sets the record's two bill counts to 0 first.
void LoadUserLimitState(const Accounts& a, _IPSTAT* user);
void LoadGroupLimitState(const Accounts& a, GroupRecord* group);

}  // namespace kestrel::service
