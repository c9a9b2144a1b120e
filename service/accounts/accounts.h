// What the user and group operations work on: the database (the main
// statement, or the administrative commands' object statement) and the two
// tables.
#pragma once

#include "database/connection.h"
#include "service/accounts/user_table.h"

namespace kestrel::service {

struct Accounts {
  db::DbConnection* db;
  UserTable* users;
  GroupTable* groups;
  db::DbStatement* statement = nullptr;  // null: the main statement

  db::Query Q() const { return statement != nullptr ? db->Use(statement) : db->Main(); }
};

// The four block operations. Each runs its statements, then changes the
// records: BlockUser and UnblockUser the first record with the id, the group
// operations every record of the group.
void BlockUser(const Accounts& a, int32_t user_id);
void UnblockUser(const Accounts& a, int32_t user_id);
void BlockGroup(const Accounts& a, int32_t group_id);
void UnblockGroup(const Accounts& a, int32_t group_id);

}  // namespace kestrel::service
