// The in-memory records of users (programs) and groups, and the billing
// entries bound to their current limit rows.
//
// Fields that the request path changes while other threads read them
// (counters, ticks, the blocked flag, the registration id) are atomic; the
// counters that the request path adds to and the accounting cycle takes and
// zeroes are exchanged atomically, so no byte is counted twice or lost. The
// port table and last_session belong to the session table and are guarded
// by the engine lock. The limit fields are written by the start-up load,
// the accounting cycle and the administrative commands, each under the
// engine's accounts lock; group_id, which the rules' loader reads without
// that lock, is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrel::service {

inline constexpr int kMaxBills = 50;
inline constexpr int kPortTableSize = 66000;
inline constexpr int kUserNameSize = 2048;
inline constexpr int kMaxGroups = 100;
// The user table's bound: the rows of the rule membership matrix.
inline constexpr int kMaxUsers = 10000;
// FindUserByName's answer for a name that is not in the table.
inline constexpr int kUserNotFound = 10000;

struct BillingEntry {
  int32_t bill_id = 0;
  double data = 0;   // the amount bought (MB or hours)
  double usage = 0;  // the amount consumed from it
  int32_t closed = 0;
};

// One user: a program known by the full path of its executable.
struct _IPSTAT {
  char username[kUserNameSize] = {};
  std::atomic<int32_t> blocked{0};
  std::atomic<int64_t> recv_bytes{0};
  std::atomic<int64_t> sent_bytes{0};
  std::atomic<int32_t> user_id{0};  // 0 = not yet registered
  std::atomic<int32_t> group_id{0};
  std::atomic<int32_t> active{0};
  std::atomic<uint32_t> accounted_tick{0};
  std::atomic<uint32_t> activity_tick{0};
  int16_t port_session[kPortTableSize];
  int32_t last_session = -1;
  int32_t maxspeed = 0;
  int32_t grantedspeed = 0;
  int32_t mode = 0;
  int32_t traflim = 0;
  int32_t timelim = 0;
  int32_t trafperiod = 0;
  int32_t timeperiod = 0;
  double period_traffic = 0;
  double period_time = 0;
  double day_data = 0;
  double day_senddata = 0;
  double day_time = 0;
  int32_t traffic_blocked = 0;
  int32_t time_blocked = 0;
  BillingEntry traffic_bills[kMaxBills];
  BillingEntry time_bills[kMaxBills];
  int32_t traffic_bill_count = 0;
  int32_t time_bill_count = 0;
  int32_t period_traf_id = 0;
  int32_t period_time_id = 0;
  int32_t day_traf_id = 0;
  int32_t day_time_id = 0;

  _IPSTAT() {
    for (int16_t& s : port_session) s = -1;
  }
};

struct GroupRecord {
  int32_t mode = 0;      // only 1 (traffic limit) is acted on
  int32_t group_id = 0;  // 0 = empty slot
  int32_t traflim = 0;
  int32_t trafperiod = 0;  // 1 = day, anything else = month
  double period_traffic = 0;
  int32_t blocked = 0;  // of the group's period row
  BillingEntry bills[kMaxBills];
  int32_t bill_count = 0;
  int32_t traf_id = 0;
};

}  // namespace kestrel::service
