/*
 * Loads the user and group tables from the database at start, then each registered user's limits
 * and usage rows. LoadUsers appends a record per users row, LoadGroups fills group slots and loads
 * rows for traffic-limited groups, and LoadLimits binds each user's rows.
 */
#include "service/accounts/user_load.h"

#include "platform/local_time.h"
#include "service/accounts/usage_rows.h"

namespace kestrel::service {

void LoadUsers(const Accounts& a) {
  auto q = a.Q();
  q.Exec("SELECT user_id, blocked, group_id, mode, username FROM users ORDER BY user_id",
         db::kFetchOpen);
  while (db::Succeeded(q.Fetch())) {
    int i = a.users->Append(q.col(5));
    if (i < 0) break;  // the table is full
    _IPSTAT& u = a.users->at(i);
    u.user_id = q.Int(1);
    // Any blocked value other than 1 is stored as 0.
    u.blocked = q.Int(2) == 1 ? 1 : 0;
    u.group_id = q.Int(3);
    u.mode = q.Int(4);
  }
  q.Close();
}

void LoadGroups(const Accounts& a) {
  {
    auto q = a.Q();
    q.Exec("SELECT group_id, traflim, trafperiod, mode FROM groups ORDER BY group_id",
           db::kFetchOpen);
    int slot = 0;
    while (slot < kMaxGroups && db::Succeeded(q.Fetch())) {
      GroupRecord& g = a.groups->slot(slot++);
      g.group_id = q.Int(1);
      g.traflim = q.Int(2);
      g.trafperiod = q.Int(3);
      g.mode = q.Int(4);
    }
    q.Close();
  }
  for (int i = 0; i < kMaxGroups; ++i) {
    // Slots beyond the fetched groups keep mode 0, so only loaded groups with mode 1 are read.
    if (a.groups->slot(i).mode == 1) LoadGroupLimitState(a, &a.groups->slot(i));
  }
}

int LoadLimits(const Accounts& a) {
  int last_day = platform::NowLocal().day;
  int n = a.users->count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = a.users->at(i);
    u.traffic_bill_count = 0;
    u.time_bill_count = 0;
    // The counts are reset before this test, so the first unregistered record is cleared too. The
    // loop stops there, and later records are not loaded.
    if (u.user_id == 0) break;
    {
      auto q = a.Q();
      q.BindInteger(1, static_cast<uint32_t>(u.user_id.load()));
      q.Exec("SELECT traflim, timelim, trafperiod, timeperiod FROM users WHERE user_id = (?)",
             db::kFetchFirst);
      u.traflim = q.Int(1);
      u.timelim = q.Int(2);
      u.trafperiod = q.Int(3);
      u.timeperiod = q.Int(4);
    }
    LoadUserLimitState(a, &u);
  }
  return last_day;
}

}  // namespace kestrel::service
