// The start-up load of users, groups and their allowances, in the order the
// engine's start needs: users, groups, the groups' period rows, last_day,
// then each registered user's limits and rows.
#pragma once

#include "service/accounts/accounts.h"

namespace kestrel::service {

void LoadUsers(const Accounts& a);
void LoadGroups(const Accounts& a);
// Returns today's day of the month, the engine's last_day.
int LoadLimits(const Accounts& a);

}  // namespace kestrel::service
