// The host access journal: one HostAccess row per ended session, and the
// host's rows in _HostsMonitored and _HostAddresses the first time it is
// seen.
//
// JournalSessions writes the sessions of one sweep in one transaction on the
// main statement, held from the first row to the commit, so that no other
// user of the main statement and no reconnection comes between them. Rows go
// in runs under one savepoint; when a row fails, its run is rolled back and
// written again one row to a savepoint, so the failed row alone is skipped.
// Should a failure take the whole transaction with it (some database errors
// do), the rows written before it are written again in a new transaction,
// without the failed ones. Host ids and address rows found once are not
// looked up again within the sweep.
//
// Reverse name lookups for hosts known only by address run before the main
// statement is taken, so a slow name server holds up no other statement.
//
// Thread safety: any thread; the sources must outlive the call. The rules
// and categories are read, never changed.
#pragma once

#include <cstdint>

#include "database/connection.h"
#include "service/accounts/user_table.h"
#include "service/payload/host_name_cache.h"
#include "service/rules/rules.h"
#include "service/sessions/session_record.h"
#include "service/sites/categories.h"

namespace kestrel::service {

struct JournalSources {
  db::DbConnection* db;
  HostNameCache* host_names;
  Categories* categories;
  const Rules* rules;
  UserTable* users;
};

// A session's measures as the journal stores them: hours, and kilobytes of
// 1024 bytes each way. A session whose last tick is not past its start counts
// 4 ms more than the difference.
double SessionHours(const SessionRecord& s);
inline constexpr double kKilobytesPerByte = 0.0009765625;

// Writes the sessions' rows; returns how many HostAccess rows were written.
int JournalSessions(const JournalSources& src, const SessionRecord* sessions, int count);

}  // namespace kestrel::service
