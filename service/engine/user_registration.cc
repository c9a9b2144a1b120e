// Registration of a program that the request path has seen for the first
// time: its users row (group 80, full name from the file), today's day
// rows, the "BlockNewUser" setting read at this moment, and a reload of the
// access rules so that rules naming every user cover it.
#include <cstring>
#include <string>

#include "service/accounts/full_name.h"
#include "service/accounts/usage_rows.h"
#include "service/engine/engine.h"

namespace kestrel::service {

void CEngine::RegisterUser(int index) {
  Accounts a = accounts();
  _IPSTAT& u = users_.at(index);
  std::string name(u.username, strnlen(u.username, kUserNameSize - 1));
  std::string full_name = ProgramFullName(name);
  int32_t id;
  {
    auto q = a.Q();
    q.BindText(1, name);
    q.BindText(2, full_name);
    q.Exec("INSERT INTO users (group_id, username, fullname) VALUES (80, (?), (?))",
           db::kFetchFirst);
    q.BindText(1, name);
    q.Exec("SELECT user_id FROM users WHERE username = (?)", db::kFetchFirst);
    id = q.Int(1);
  }
  if (id == 0) return;  // tried again in the next run
  u.user_id = id;
  u.day_traf_id = FindOrCreateTrafficRow(a, id, 0);
  u.day_time_id = FindOrCreateTimeRow(a, id, 0);
  if (registry_ != nullptr && ReadBlockNewUser(*registry_)) {
    u.blocked = 1;
    auto q = a.Q();
    q.BindInteger(1, 666);
    q.BindInteger(2, static_cast<uint32_t>(id));
    q.Exec("UPDATE USERS SET blocked = 1, blockreason = (?) WHERE user_id = (?)", db::kFetchFirst);
  }
  LoadRules();
}

}  // namespace kestrel::service
