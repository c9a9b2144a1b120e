// AccountingCycle: the periodic pass that turns the request path's counters
// into usage rows and enforces the allowances, in this order: the day roll,
// the session sweep into the host access journal, then for each user its
// registration (a program seen for the first time) and the booking of its
// run. The cycle runs on the service's main loop; the day roll and each
// user's turn hold the accounts lock, the sweep takes the engine lock only
// while entries move.
#include "platform/local_time.h"
#include "service/accounts/usage_booking.h"
#include "service/accounts/usage_rows.h"
#include "service/engine/engine.h"

namespace kestrel::service {

void CEngine::AccountingCycle() {
  accounting_cycles_.fetch_add(1);
  DayRoll();
  SweepSessions();
  UserPass();
}

void CEngine::DayRoll() {
  int today = platform::NowLocal().day;
  if (today == last_day_.load()) return;
  std::lock_guard<std::mutex> hold(accounts_mu_);
  last_day_ = today;
  Accounts a = accounts();
  // Registered users only: a program not yet registered gets its day rows
  // at registration.
  int n = users_.count();
  for (int i = 0; i < n; ++i) {
    _IPSTAT& u = users_.at(i);
    if (u.user_id.load() == 0) break;
    u.traffic_bill_count = 0;
    u.time_bill_count = 0;
    LoadUserLimitState(a, &u);
  }
  for (int i = 0; i < kMaxGroups; ++i) {
    GroupRecord& g = groups_.slot(i);
    if (g.mode == 1) LoadGroupLimitState(a, &g);
    if (g.group_id == 0) break;
  }
}

void CEngine::UserPass() {
  Accounts a = accounts();
  // The bookings of a run share one transaction, opened at the first user
  // with something to book (a run without usage runs no statement at all).
  // A registration runs outside it: it reloads the rules. When the
  // transaction cannot be opened, each statement commits on its own.
  bool in_transaction = false;
  // The count is read again each turn: the request path may append.
  for (int i = 0; i < users_.count(); ++i) {
    std::lock_guard<std::mutex> hold(accounts_mu_);
    _IPSTAT& u = users_.at(i);
    RunUsage usage = TakeRunUsage(&u);
    if (u.user_id.load() == 0) {
      if (in_transaction) (void)db_.EndTransaction(true);
      in_transaction = false;
      RegisterUser(i);
    }
    if (!in_transaction && RunHasUsage(u, usage)) in_transaction = db_.BeginTransaction();
    BookRunUsage(a, &u, usage);
  }
  if (in_transaction) (void)db_.EndTransaction(true);
}

void CEngine::FinalAccounting() {
  sessions_.CloseAll(&users_);
  AccountingCycle();
}

}  // namespace kestrel::service
