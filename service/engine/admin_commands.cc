// The administrative commands behind the call interface: the console has
// written the database; these make the in-memory users and groups follow.
// Each runs on the call interface's object statement and holds the accounts
// lock for its whole run, so it never interleaves with the cycle's booking
// of the same records.
#include "service/accounts/usage_rows.h"
#include "service/engine/engine.h"

namespace kestrel::service {
namespace {

// Runs sql with the id bound; the first column of the first row, 0 when none.
int32_t ExecWithId(const Accounts& a, const char* sql, int32_t id) {
  auto q = a.Q();
  q.BindInteger(1, static_cast<uint32_t>(id));
  q.Exec(sql, db::kFetchFirst);
  return q.Int(1);
}

// The total allowance (each addition truncated toward zero) and the total
// used, over the period allowance and every billing entry.
void Totals(int32_t limit, double used, const BillingEntry* bills, int32_t count,
            int32_t* out_limit, float* out_used) {
  int32_t total = limit;
  float usage = static_cast<float>(used);
  for (int32_t i = 0; i < count && i < kMaxBills; ++i) {
    total = static_cast<int32_t>(total + bills[i].data);
    usage = static_cast<float>(usage + bills[i].usage);
  }
  *out_limit = total;
  *out_used = usage;
}

}  // namespace

void CEngine::AdminUserBlock(db::DbStatement* s, int32_t user_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  int i = users_.FindById(user_id);
  if (i < 0) return;
  int32_t mode =
      ExecWithId(object_accounts(s), "SELECT mode FROM users WHERE user_id=(?)", user_id);
  _IPSTAT& u = users_.at(i);
  u.blocked = 1;
  if (mode == 4 || mode == 5) u.active = 0;
}

void CEngine::AdminUserUnBlock(int32_t user_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  int i = users_.FindById(user_id);
  if (i >= 0) users_.at(i).blocked = 0;
}

void CEngine::AdminGroupBlock(db::DbStatement* s, int32_t group_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.group_id.load() != group_id) continue;
    int32_t mode =
        ExecWithId(object_accounts(s), "SELECT mode FROM groups WHERE group_id=(?)", group_id);
    u.blocked = 1;
    if (mode == 4 || mode == 5) u.active = 0;
  }
}

void CEngine::AdminGroupUnBlock(int32_t group_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.group_id.load() == group_id) u.blocked = 0;
  }
}

void CEngine::AdminTrafAdd(db::DbStatement* s, int32_t traf_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  ExecWithId(object_accounts(s), "UPDATE traffic_use SET blocked=0 WHERE traf_id=(?)", traf_id);
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.period_traf_id == traf_id) {
      u.traffic_blocked = 0;
      return;
    }
  }
}

void CEngine::AdminTimeAdd(db::DbStatement* s, int32_t time_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  ExecWithId(object_accounts(s), "UPDATE time_use SET blocked=0 WHERE time_id=(?)", time_id);
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.period_time_id == time_id) {
      u.time_blocked = 0;
      return;
    }
  }
}

CEngine::TrafTimeData CEngine::AdminGetTrafTimeData(int32_t user_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  TrafTimeData out;
  int i = users_.FindById(user_id);
  if (i < 0) return out;
  const _IPSTAT& u = users_.at(i);
  Totals(u.traflim, u.period_traffic, u.traffic_bills, u.traffic_bill_count, &out.traflim,
         &out.traf_usage);
  out.traf_period = u.trafperiod;
  Totals(u.timelim, u.period_time, u.time_bills, u.time_bill_count, &out.timelim, &out.time_usage);
  out.time_period = u.timeperiod;
  return out;
}

void CEngine::AdminReloadLimitData(db::DbStatement* s, int32_t object_id, bool is_group) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  Accounts a = object_accounts(s);
  if (is_group) {
    int slot = groups_.Find(object_id);
    if (slot < 0) return;
    GroupRecord& g = groups_.slot(slot);
    {
      auto q = a.Q();
      q.BindInteger(1, static_cast<uint32_t>(g.group_id));
      q.Exec("SELECT traflim, trafperiod, mode FROM groups WHERE group_id = (?)", db::kFetchFirst);
      g.traflim = q.Int(1);
      g.trafperiod = q.Int(2);
      g.mode = q.Int(3);
    }
    if (g.mode == 1) LoadGroupLimitState(a, &g);
    return;
  }
  int i = users_.FindById(object_id);
  if (i < 0) return;
  _IPSTAT& u = users_.at(i);
  u.traffic_bill_count = 0;
  u.time_bill_count = 0;
  u.traflim = u.timelim = u.trafperiod = u.timeperiod = 0;
  u.mode = u.maxspeed = u.grantedspeed = 0;
  u.period_traffic = 0;
  u.period_time = 0;
  {
    auto q = a.Q();
    q.BindInteger(1, static_cast<uint32_t>(object_id));
    q.Exec(
        "SELECT traflim, timelim, trafperiod, timeperiod, mode, maxspeed, grantedspeed FROM users "
        "WHERE user_id = (?)",
        db::kFetchFirst);
    u.mode = q.Int(5);
    if (u.mode == 1 || u.mode == 5) {
      u.traflim = q.Int(1);
      u.trafperiod = q.Int(3);
    }
    if (u.mode == 4 || u.mode == 5) {
      u.timelim = q.Int(2);
      u.timeperiod = q.Int(4);
    }
    u.maxspeed = q.Int(6);
    u.grantedspeed = q.Int(7);
  }
  // The start-up load's reader: today's rows, then the limit rows the mode
  // asks for, with their billing entries.
  LoadUserLimitState(a, &u);
}

void CEngine::AdminGroupChanged(int32_t user_id, int32_t new_group_id) {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.user_id.load() == user_id) u.group_id = new_group_id;
  }
}

}  // namespace kestrel::service
