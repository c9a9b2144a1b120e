/*
 * Runs the block and unblock statements on the database, then mirrors the new state in the user
 * table's records in memory.
 */
#include "service/accounts/accounts.h"

namespace kestrel::service {
namespace {

// Runs the statements with the id bound, then sets `blocked` on the first
// record with the user id, or on every record of the group.
void Apply(const Accounts& a, std::initializer_list<const char*> statements, int32_t id, bool group,
           int32_t blocked) {
  {
    // The braces end the query before the records change; the id is bound once, as placeholder 1,
    // for every statement.
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(id));
    for (const char* sql : statements) q.Exec(sql, db::kFetchLast);
  }
  if (!group) {
    // For a user only the first record with the id changes; for a group, every record whose
    // group_id matches.
    int i = a.users->FindById(id);
    if (i >= 0) a.users->at(i).blocked = blocked;
    return;
  }
  int n = a.users->count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = a.users->at(i);
    if (u.group_id == id) u.blocked = blocked;
  }
}

}  // namespace

void BlockUser(const Accounts& a, int32_t user_id) {
  // Blocking also sets blockreason 2; unblocking leaves blockreason as it was.
  Apply(a, {"UPDATE users SET blocked = 1, blockreason = 2 WHERE user_id = (?)"}, user_id, false,
        1);
}

void UnblockUser(const Accounts& a, int32_t user_id) {
  Apply(a, {"UPDATE users SET blocked = 0 WHERE user_id = (?)"}, user_id, false, 0);
}

void BlockGroup(const Accounts& a, int32_t group_id) {
  Apply(a,
        {"UPDATE groups SET blocked = 1, blockreason = 2 WHERE group_id = (?)",
         "UPDATE users SET blocked = 1, blockreason = 2 WHERE group_id = (?)"},
        group_id, true, 1);
}

void UnblockGroup(const Accounts& a, int32_t group_id) {
  Apply(a,
        {"UPDATE groups SET blocked = 0 WHERE group_id = (?)",
         "UPDATE users SET blocked = 0 WHERE group_id = (?)"},
        group_id, true, 0);
}

}  // namespace kestrel::service
