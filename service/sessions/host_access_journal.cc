#include "service/sessions/host_access_journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/odbc_util.h"
#include "platform/names.h"

namespace kestrel::service {
namespace {

constexpr char kSelectHostByAddress[] =
    "SELECT hostid, host_name FROM _HostAddresses, _HostsMonitored WHERE hostid = host_id AND "
    "ip_addr = (?) AND host_type=0";
constexpr char kSelectHostByName[] = "SELECT host_id FROM _HostsMonitored WHERE host_name = (?)";
constexpr char kInsertHost[] = "INSERT INTO _HostsMonitored (host_name) VALUES ((?))";
constexpr char kSelectAddress[] =
    "SELECT hostid FROM _HostAddresses WHERE ip_addr = ? AND hostid = (?) AND host_type=0";
constexpr char kInsertAddress[] =
    "INSERT INTO _HostAddresses (ip_addr, hostid, host_type) VALUES (?, ?, 0)";
constexpr char kInsertAccessBlocked[] =
    "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", duration, "
    "mb_recv, mb_send, catid, blocked) VALUES ((?), (?), (?), (?), (?), (?), (?), (?), (?), 1)";
constexpr char kInsertAccessAllowed[] =
    "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", duration, "
    "mb_recv, mb_send, catid, blocked) VALUES ((?), (?), (?), (?), (?), (?), (?), (?), (?), 0)";

template <size_t N>
void SetText(char (&to)[N], const char* from) {
  size_t n = strnlen(from, N - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

bool NoName(const char* name) { return name[0] == '\0' || std::strcmp(name, kNoHostName) == 0; }

using ReverseNames = std::unordered_map<std::string, std::string>;

// The name that the journal gives an address it knows from nothing else:
// the host name cache's, else the name server's, else the address text.
std::string NameOfAddress(const JournalSources& src, const char* address,
                          const ReverseNames& reverse) {
  if (const char* cached = src.host_names->get(platform::InetAddr(address))) return cached;
  auto it = reverse.find(address);
  if (it != reverse.end()) return it->second;
  return address;
}

// What one sweep has learnt of the host tables, so that a host seen again
// in the same sweep costs no SELECT. Cleared whenever rows are rolled back.
struct KnownHosts {
  // The host row an address already has: its id and name (found rows only).
  std::unordered_map<std::string, std::pair<uint32_t, std::string>> by_address;
  std::unordered_map<std::string, uint32_t> by_name;  // non-zero ids only
  std::unordered_set<std::string> address_rows;       // "address host_id" present
  void Clear() {
    by_address.clear();
    by_name.clear();
    address_rows.clear();
  }
};

// JournalSession: one session's HostAccess row and its host's rows, on q.
bool JournalSession(const JournalSources& src, db::Query& q, const SessionRecord& s,
                    const ReverseNames& reverse, KnownHosts* hosts) {
  char name[kSessionHostNameSize];
  char address[kSessionHostIpSize];
  SetText(name, s.host_name);
  SetText(address, s.host_ip);
  uint32_t host_id = 0;
  bool known = false;
  if (NoName(name)) {
    if (address[0] == '\0') return true;  // nothing to journal: no row by design
    auto seen = hosts->by_address.find(address);
    if (seen != hosts->by_address.end()) {
      host_id = seen->second.first;
      SetText(name, seen->second.second.c_str());
      known = true;
    } else {
      q.BindText(1, address);
      q.Exec(kSelectHostByAddress, db::kFetchFirst);
      if (q.Int(1) != 0) {
        host_id = static_cast<uint32_t>(q.Int(1));
        SetText(name, q.col(2));
        hosts->by_address.emplace(address, std::make_pair(host_id, std::string(name)));
        known = true;
      } else {
        SetText(name, NameOfAddress(src, address, reverse).c_str());
      }
    }
  }
  if (!known) {
    auto seen = hosts->by_name.find(name);
    if (seen != hosts->by_name.end()) {
      host_id = seen->second;
    } else {
      q.BindText(1, name);
      q.Exec(kSelectHostByName, db::kFetchFirst);
      host_id = static_cast<uint32_t>(q.Int(1));
      if (host_id == 0) {
        q.BindText(1, name);
        q.Exec(kInsertHost, db::kFetchFirst);
        q.BindText(1, name);
        q.Exec(kSelectHostByName, db::kFetchFirst);
        host_id = static_cast<uint32_t>(q.Int(1));
      }
      if (host_id != 0) hosts->by_name.emplace(name, host_id);
    }
  }
  if (address[0] == '\0') {
    if (auto a = platform::ResolveIPv4(name)) SetText(address, platform::FormatIPv4(*a).c_str());
  }
  if (address[0] != '\0') {
    std::string pair = std::string(address) + " " + std::to_string(host_id);
    if (hosts->address_rows.count(pair) == 0) {
      q.BindText(1, address);
      q.BindInteger(2, host_id);
      q.Exec(kSelectAddress, db::kFetchFirst);
      bool present = q.col(1)[0] != '\0';
      if (!present) {
        q.BindText(1, address);
        q.BindInteger(2, host_id);
        q.Exec(kInsertAddress, db::kFetchFirst);
        present = !q.LastFailed();
      }
      if (present) hosts->address_rows.insert(pair);
    }
  }
  // The category and rule tests normalise the name they are given, each
  // gets a copy of its own: the rules judge the name as the request path's
  // decision did, not the category test's normal form of it (which drops a
  // leading "www." and would make a rule on a sibling host match).
  char work[kSessionHostNameSize];
  SetText(work, name);
  uint32_t catid = 0;
  uint64_t mask = src.categories->CategoryMask(work);
  if (mask != 0) {
    int slot = std::countr_zero(mask);
    if (slot < src.categories->count()) catid = static_cast<uint32_t>(src.categories->cat_id(slot));
  }
  _IPSTAT& user = src.users->at(s.client_index);
  SetText(work, name);
  bool blocked = user.blocked.load() != 0 ||
                 src.rules->EvaluateRules(s.client_index, s.port, work, platform::InetAddr(address),
                                          s.action, src.categories) == 1;
  q.BindInteger(1, static_cast<uint32_t>(user.user_id.load()));
  q.BindInteger(2, host_id);
  q.BindInteger(3, static_cast<uint32_t>(s.port));
  q.BindText(4, s.access_time);
  q.BindText(5, s.action);
  q.BindReal(6, SessionHours(s));
  q.BindReal(7, s.recv_bytes * kKilobytesPerByte);
  q.BindReal(8, s.sent_bytes * kKilobytesPerByte);
  q.BindInteger(9, catid);
  q.Exec(blocked ? kInsertAccessBlocked : kInsertAccessAllowed, db::kFetchFirst);
  return !q.LastFailed();
}

// Reverse lookups for the addresses that the journal may need to name,
// before any statement is taken.
ReverseNames LookUpAddresses(const JournalSources& src, const SessionRecord* sessions, int count) {
  ReverseNames names;
  for (int i = 0; i < count; ++i) {
    const SessionRecord& s = sessions[i];
    if (!NoName(s.host_name) || s.host_ip[0] == '\0') continue;
    uint32_t a = platform::InetAddr(s.host_ip);
    if (src.host_names->get(a) != nullptr || names.count(s.host_ip) != 0) continue;
    auto name = a == platform::kInaddrNone ? std::nullopt : platform::ReverseLookupIPv4(a);
    names.emplace(s.host_ip, name ? *name : std::string(s.host_ip));
  }
  return names;
}

// How often one sweep starts its transaction again after losing it.
constexpr int kMaxTransactionRestarts = 8;
// Rows written under one savepoint; a failure among them writes them again
// one to a savepoint.
constexpr int kRowsPerSavepoint = 64;

}  // namespace

double SessionHours(const SessionRecord& s) {
  uint32_t ms =
      s.last_tick > s.start_tick ? s.last_tick - s.start_tick : s.last_tick - s.start_tick + 4;
  return static_cast<double>(ms) / 1000 / 60 / 60;
}

int JournalSessions(const JournalSources& src, const SessionRecord* sessions, int count) {
  if (count == 0) return 0;
  ReverseNames reverse = LookUpAddresses(src, sessions, count);
  enum : uint8_t { kPending, kWritten, kSkipped };
  std::vector<uint8_t> state(static_cast<size_t>(count), kPending);
  KnownHosts hosts;
  auto q = src.db->Main();
  bool in_transaction = src.db->BeginTransaction();
  int restarts = 0;
  auto write = [&](int k) {
    if (JournalSession(src, q, sessions[k], reverse, &hosts)) {
      state[k] = kWritten;
      return true;
    }
    state[k] = kSkipped;
    return false;
  };
  auto savepoint = [&](const char* sql) {
    if (!in_transaction) return false;
    q.Exec(sql, db::kFetchFirst);
    return !q.LastFailed();
  };
  int i = 0;
  while (i < count) {
    int end = std::min(count, i + kRowsPerSavepoint);
    // A run of rows under one savepoint; the common case, one statement
    // more per run.
    bool run_savepoint = savepoint("SAVEPOINT journal_rows");
    int k = i;
    while (k < end && (state[k] == kSkipped || write(k))) ++k;
    if (k == end) {
      if (run_savepoint) q.Exec("RELEASE SAVEPOINT journal_rows", db::kFetchFirst);
      i = end;
      continue;
    }
    bool lost = false;
    if (!run_savepoint) {
      // No savepoint to return to: the failed row alone is lost.
      i = k + 1;
      continue;
    }
    if (savepoint("ROLLBACK TO SAVEPOINT journal_rows")) {
      q.Exec("RELEASE SAVEPOINT journal_rows", db::kFetchFirst);
      hosts.Clear();
      // The run again, one row to a savepoint, without the failed row.
      for (int m = i; m < end && !lost; ++m) {
        if (state[m] == kSkipped) continue;
        bool row_savepoint = savepoint("SAVEPOINT journal_row");
        if (write(m)) {
          if (row_savepoint) q.Exec("RELEASE SAVEPOINT journal_row", db::kFetchFirst);
        } else if (row_savepoint) {
          hosts.Clear();
          if (savepoint("ROLLBACK TO SAVEPOINT journal_row")) {
            q.Exec("RELEASE SAVEPOINT journal_row", db::kFetchFirst);
          } else {
            lost = true;
          }
        }
      }
      if (!lost) {
        i = end;
        continue;
      }
    }
    // The failure ended the transaction and undid the rows before it: write
    // them again, without the rows that failed, in a new transaction (or,
    // after too many such failures, each on its own).
    (void)src.db->EndTransaction(false);  // a rollback that fails leaves nothing either
    hosts.Clear();
    for (uint8_t& st : state) {
      if (st == kWritten) st = kPending;
    }
    in_transaction = ++restarts <= kMaxTransactionRestarts && src.db->BeginTransaction();
    i = 0;
  }
  // The commit's answer does not say whether the rows are kept: once a
  // trigger has rolled a transaction back, the SQLite driver keeps each row
  // written again as it runs and then reports the final COMMIT as failed.
  if (in_transaction) (void)src.db->EndTransaction(true);
  int written = 0;
  for (uint8_t st : state) written += st == kWritten;
  return written;
}

}  // namespace kestrel::service
