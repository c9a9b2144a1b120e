/*
 * Sets and clears the blocked flag of a user or a whole group, first in the database, then in the
 * loaded user records. Blocking also sets blockreason to 2; unblocking leaves blockreason as it
 * is.
 */
#include "service/accounts.h"

namespace kestrel::service {

void BlockUser(const Accounts& a, int32_t user_id) {
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(user_id));
    q.Exec("UPDATE users SET blocked = 1, blockreason = 2 WHERE user_id = (?)", db::kFetchLast);
  }
  int i = a.users->FindById(user_id);
  // A user that is not in the table (-1) is changed in the database only.
  if (i >= 0) a.users->at(i).blocked = 1;
}

void UnblockUser(const Accounts& a, int32_t user_id) {
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(user_id));
    q.Exec("UPDATE users SET blocked = 0 WHERE user_id = (?)", db::kFetchLast);
  }
  int i = a.users->FindById(user_id);
  if (i >= 0) a.users->at(i).blocked = 0;
}

namespace {
void SetGroupBlocked(const Accounts& a, int32_t group_id, int32_t blocked) {
  int n = a.users->count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = a.users->at(i);
    // Matches every loaded record of the group, mirroring the users UPDATE, and leaves GroupRecord
    // untouched.
    if (u.group_id == group_id) u.blocked = blocked;
  }
}
}  // namespace

void BlockGroup(const Accounts& a, int32_t group_id) {
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(group_id));
    q.Exec("UPDATE groups SET blocked = 1, blockreason = 2 WHERE group_id = (?)", db::kFetchLast);
    // Parameter 1 stays bound, so both statements use group_id.
    q.Exec("UPDATE users SET blocked = 1, blockreason = 2 WHERE group_id = (?)", db::kFetchLast);
  }
  SetGroupBlocked(a, group_id, 1);
}

void UnblockGroup(const Accounts& a, int32_t group_id) {
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(group_id));
    q.Exec("UPDATE groups SET blocked = 0 WHERE group_id = (?)", db::kFetchLast);
    q.Exec("UPDATE users SET blocked = 0 WHERE group_id = (?)", db::kFetchLast);
  }
  SetGroupBlocked(a, group_id, 0);
}

}  // namespace kestrel::service
