// The service's database connection: one ODBC environment and connection,
// the main statement (every engine query), the rule statement (LoadRules,
// whose result set stays open while the main statement runs other queries)
// and any further statements that callers allocate on it (the call
// interface's object statement), each with 15 result buffers of 2048 bytes.
//
// A statement is used through a Query, which holds the statement's lock from
// the binding of its parameters to the reading of its result columns, so the
// threads that share a statement take turns. A Query also counts as a user
// of the connection. A statement that fails marks the connection for
// reconnection (at most once in 60 s, by the tick counter); the reconnection
// itself runs when the last user releases the connection, so handles are
// never replaced under a statement in progress. Until then the failed
// statement reads as a result with no rows, as the callers expect.
//
// Reconnection releases the failed connection's handles (deleting this
// computer's row in `servers` if that still works), connects to the registry
// data source again with the login of the first connection and, when the `system` row says
// UseSqlServer 1, moves to the data source it names.
//
// A transaction (BeginTransaction to EndTransaction) counts as a user of the
// connection from its start to its end, like a Query: a reconnection that a
// failed statement asks for waits for its end, so the statements of a
// transaction all run, and are committed or rolled back, on one connection.
//
// Thread safety: every public member may be called from any thread, except
// that a thread holding a Query or an open transaction must not call
// Disconnect or Connect/ConnectBuiltIn/ConnectSqlServer (they wait for every
// user).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "database/db_result.h"
#include "database/driver_handles.h"
#include "database/login.h"
#include "database/parameters.h"
#include "database/result_columns.h"
#include "platform/text_number.h"

namespace kestrel::db {

// Longest SqlName, SqlPass and SqlSrvDsn taken from `system`.
inline constexpr size_t kMaxLoginText = 254;
inline constexpr uint32_t kReconnectGuardMs = 60000;

class DbConnection;

// A statement handle with its result area and bound parameters.
class DbStatement {
 public:
  DbStatement() = default;
  DbStatement(const DbStatement&) = delete;
  DbStatement& operator=(const DbStatement&) = delete;

 private:
  friend class DbConnection;
  friend class Query;
  std::mutex mu_;
  StatementHandle handle_ = nullptr;
  ResultColumns<kServiceColumnSize> cols_;
  Parameters params_;
  int column_count_ = 0;
  bool cursor_open_ = false;
  bool reconnect_on_failure_ = true;
  bool last_failed_ = false;  // the last Exec's statement failed
};

// Exclusive use of one statement. Movable, not copyable.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  bool BindInteger(int n, uint32_t value) { return s_->params_.Integer(s_->handle_, n, value); }
  bool BindText(int n, std::string_view text, ColumnSize column_size = 0) {
    return s_->params_.Text(s_->handle_, n, text, column_size);
  }
  bool BindReal(int n, double value) { return s_->params_.Real(s_->handle_, n, value); }
  bool BindDate(int n, int year, int month, int day) {
    return s_->params_.Date(s_->handle_, n, year, month, day);
  }

  // ExecQuery: runs sql with the fetch mode. 100 when the statement produced
  // no result columns (also when it failed), else 1.
  int Exec(const char* sql, int mode);
  // Whether the statement of the last Exec failed (it reads as no rows
  // either way; a caller that must tell the two apart asks here).
  bool LastFailed() const { return s_->last_failed_; }
  // After mode 2: the next row into the buffers (kOk), kNoData after the
  // last, kFailed when the driver refuses.
  [[nodiscard]] DbResult Fetch();
  // After mode 2: closes the cursor and unbinds the columns.
  void Close();

  // Result column n (from 1) as text, and with atoi/atof semantics.
  const char* col(int n) const { return s_->cols_.col(n); }
  int Int(int n) const { return platform::AtoI(col(n)); }
  long Long(int n) const { return platform::AtoL(col(n)); }
  double Real(int n) const { return platform::AtoF(col(n)); }

 private:
  friend class DbConnection;
  Query(DbConnection* conn, DbStatement* s);
  DbConnection* conn_;
  DbStatement* s_;
};

class DbConnection {
 public:
  DbConnection() = default;
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Connects to dsn with login and registers this computer in `servers`;
  // dsn and login become what a reconnection returns to. 1 or 0.
  [[nodiscard]] int Connect(const std::string& dsn, const DbLogin& login);
  // The same with the built-in login.
  [[nodiscard]] int ConnectBuiltIn(const std::string& dsn) {
    return Connect(dsn, DbLogin::BuiltIn());
  }
  // The name this computer registers under in `servers` (the host name
  // when empty). Set before connecting.
  void SetComputerName(const std::string& name) { computer_name_ = name; }
  // The same with SqlSrvDsn, SqlName and SqlPass. 1 or 0.
  [[nodiscard]] int ConnectSqlServer();
  // Waits until no statement is in use, deletes this computer's row in
  // `servers` and releases every handle. No reconnection follows.
  void Disconnect();

  Query Main() { return Query(this, &main_); }
  Query Rules() { return Query(this, &rule_); }
  Query Use(DbStatement* s) { return Query(this, s); }

  // A further statement on this connection, without the reconnection step,
  // for the call interface's object. It follows the connection when a
  // reconnection replaces it. Release it with FreeStatement, which waits
  // until no Query uses it.
  DbStatement* NewStatement();
  void FreeStatement(DbStatement* s);

  // Autocommit off (Begin) and a commit or rollback with autocommit back on
  // (End). A transaction covers every statement on the connection, so only a
  // caller that is the connection's sole user may group statements this way.
  // One transaction at a time: Begin fails while one is open, and End
  // without one. Every successful Begin must be followed by an End. A
  // statement that fails inside the transaction undoes only itself; a
  // caller that wants all or nothing checks Query::LastFailed and ends with
  // End(false).
  [[nodiscard]] bool BeginTransaction();
  [[nodiscard]] bool EndTransaction(bool commit);

  bool connected() const;
  bool on_second_source() const;
  // When a reconnection last started (tick count), and how many ran.
  uint32_t last_reconnect_tick() const { return last_reconnect_.load(); }
  int reconnect_count() const { return reconnect_count_.load(); }
  const std::string& registry_dsn() const { return registry_dsn_; }

 private:
  friend class Query;
  void Acquire(DbStatement* s);
  void Release(DbStatement* s);
  // A user of the connection (a Query or a transaction) comes and goes; the
  // last to go runs a pending reconnection.
  void AddUser();
  void DropUser();
  void NoteFailure();
  int Exec(DbStatement* s, const char* sql, int mode);
  // Under exclusive use (no Query alive):
  int ConnectLocked(const std::string& dsn, const std::string& user, const std::string& pass);
  void DisconnectLocked(bool unregister);
  void ReconnectLocked();
  bool AllocateStatement(DbStatement* s, bool exact_success);
  void BeginExclusive(std::unique_lock<std::mutex>& lock);
  void EndExclusive(std::unique_lock<std::mutex>& lock);

  mutable std::mutex state_mu_;
  std::condition_variable state_cv_;
  int users_ = 0;           // Queries alive
  bool exclusive_ = false;  // connect, disconnect or reconnect running
  bool reconnect_pending_ = false;
  bool in_transaction_ = false;
  bool closed_by_request_ = true;
  std::atomic<bool> on_second_{false};
  std::atomic<bool> connected_{false};

  EnvironmentHandle env_ = nullptr;
  ConnectionHandle dbc_ = nullptr;
  DbStatement main_;
  DbStatement rule_;
  std::vector<DbStatement*> extras_;

  std::string registry_dsn_;
  DbLogin login_ = DbLogin::BuiltIn();
  std::string computer_name_;
  std::string sql_name_, sql_pass_, sql_srv_dsn_;
  std::string host_name_;
  std::atomic<uint32_t> last_reconnect_{0};
  std::atomic<int> reconnect_count_{0};
};

}  // namespace kestrel::db
