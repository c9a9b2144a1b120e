#include "service/accounts/usage_booking.h"

namespace kestrel::service {
namespace {

void UpdateReal(const Accounts& a, const char* sql, double value, int32_t id) {
  auto q = a.Q();
  q.BindReal(1, value);
  q.BindInteger(2, static_cast<uint32_t>(id));
  q.Exec(sql, db::kFetchLast);
}

void UpdateId(const Accounts& a, const char* sql, int32_t id) {
  auto q = a.Q();
  q.BindInteger(1, static_cast<uint32_t>(id));
  q.Exec(sql, db::kFetchLast);
}

// Charges amount to the first open billing entry; true while an entry is
// still open afterwards (false also when none was open to charge).
bool ChargeBills(const Accounts& a, BillingEntry* bills, int32_t count, double amount) {
  for (int32_t i = 0; i < count; ++i) {
    BillingEntry& b = bills[i];
    if (b.closed != 0) continue;
    b.usage += amount;
    UpdateReal(a, "UPDATE billing SET \"usage\" = (?) WHERE bill_id = (?)", b.usage, b.bill_id);
    if (b.data < b.usage) {
      UpdateId(a, "UPDATE billing SET closed = 1 WHERE bill_id = (?)", b.bill_id);
      b.closed = 1;
    }
    break;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (bills[i].closed == 0) return true;
  }
  return false;
}

// Adds amount to a limit-period row's total; writes the total while the
// allowance is open and the limit positive, and marks the row used up when
// the total passes the limit. Returns whether the allowance is used up.
bool ChargePeriod(const Accounts& a, const char* update_data, const char* update_blocked,
                  int32_t limit, int32_t row_id, double amount, double* total, int32_t* blocked) {
  *total += amount;
  if (*blocked == 0) {
    if (limit > 0) UpdateReal(a, update_data, *total, row_id);
    if (static_cast<double>(limit) < *total) {
      UpdateId(a, update_blocked, row_id);
      *blocked = 1;
    }
  }
  return *blocked == 1;
}

constexpr char kTrafficData[] = "UPDATE traffic_use SET data = (?) WHERE traf_id = (?)";
constexpr char kTrafficBlocked[] = "UPDATE traffic_use SET blocked = 1 WHERE traf_id = (?)";
constexpr char kTimeData[] = "UPDATE time_use SET data = (?) WHERE time_id = (?)";
constexpr char kTimeBlocked[] = "UPDATE time_use SET blocked = 1 WHERE time_id = (?)";

}  // namespace

RunUsage TakeRunUsage(_IPSTAT* u) {
  RunUsage r;
  r.received = u->recv_bytes.exchange(0);
  if (u->active.load() == 1) {
    uint32_t activity = u->activity_tick.load();
    uint32_t accounted = u->accounted_tick.load();
    if (activity >= accounted) {
      r.seconds = activity / 1000 - accounted / 1000;
    } else {
      // The tick counter wrapped in between.
      r.seconds = static_cast<uint32_t>(activity - accounted) / 1000;
    }
    u->accounted_tick = activity;
  }
  return r;
}

bool RunHasUsage(const _IPSTAT& u, const RunUsage& usage) {
  return usage.received >= 100 || u.sent_bytes.load() > 100 || usage.seconds >= 1;
}

void BookRunUsage(const Accounts& a, _IPSTAT* u, const RunUsage& usage) {
  // c. Day traffic. The sent bytes booked are taken off the counter, so
  // what the request path adds meanwhile waits for the next run.
  int64_t sent = u->sent_bytes.load();
  if (usage.received > 100 || sent > 100) {
    u->day_data += static_cast<double>(usage.received) * kMegabytesPerByte;
    u->day_senddata += static_cast<double>(sent) * kMegabytesPerByte;
    u->sent_bytes.fetch_sub(sent);
    auto q = a.Q();
    q.BindReal(1, u->day_data);
    q.BindReal(2, u->day_senddata);
    q.BindInteger(3, static_cast<uint32_t>(u->day_traf_id));
    q.Exec("UPDATE traffic_use SET data = (?), senddata = (?) WHERE traf_id = (?)", db::kFetchLast);
  }
  // d. Day time.
  if (usage.seconds > 1) {
    u->day_time += usage.seconds / 3600.0;
    UpdateReal(a, kTimeData, u->day_time, u->day_time_id);
  }
  // e. Time limit with billing.
  if (usage.seconds >= 1 && (u->mode == 4 || u->mode == 5)) {
    double h = usage.seconds / 3600.0;
    if (ChargePeriod(a, kTimeData, kTimeBlocked, u->timelim, u->period_time_id, h, &u->period_time,
                     &u->time_blocked)) {
      if (!ChargeBills(a, u->time_bills, u->time_bill_count, h)) {
        BlockUser(a, u->user_id);
        u->active = 0;
      }
    }
  }
  // f. Traffic limit with billing, then the group.
  if (usage.received < 100) return;
  double m = static_cast<double>(usage.received) * kMegabytesPerByte;
  if (u->mode == 1 || u->mode == 5) {
    if (ChargePeriod(a, kTrafficData, kTrafficBlocked, u->traflim, u->period_traf_id, m,
                     &u->period_traffic, &u->traffic_blocked)) {
      if (!ChargeBills(a, u->traffic_bills, u->traffic_bill_count, m)) BlockUser(a, u->user_id);
    }
  }
  int slot = a.groups->Find(u->group_id);
  if (slot < 0) return;
  GroupRecord& g = a.groups->slot(slot);
  if (g.mode != 1) return;
  if (ChargePeriod(a, kTrafficData, kTrafficBlocked, g.traflim, g.traf_id, m, &g.period_traffic,
                   &g.blocked)) {
    if (!ChargeBills(a, g.bills, g.bill_count, m)) BlockGroup(a, g.group_id);
  }
}

}  // namespace kestrel::service
