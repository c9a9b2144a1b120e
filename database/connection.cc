/*
 * Shares one ODBC connection among many threads. A Query locks one statement and counts as a user,
 * and DbConnection::Exec runs SQL through the odbc_util helpers. A failed statement only marks a
 * reconnection, which the last departing user then performs. state_mu_ and state_cv_ guard the
 * user count and the exclusive, pending and transaction flags. Connect, disconnect and reconnect
 * run exclusively, with that mutex released while they call the driver, and each connect first
 * frees the previous handles.
 */
#include "database/connection.h"

#include <algorithm>
#include <cstring>

#include "database/odbc_util.h"
#include "platform/names.h"
#include "platform/tick.h"

namespace kestrel::db {

namespace {
constexpr char kInsertServer[] = "INSERT INTO servers (server) VALUES ( (?) )";
constexpr char kDeleteServer[] = "DELETE FROM servers WHERE server = (?)";
constexpr char kSelectSystem[] = "SELECT SqlName, SqlPass, SqlSrvDsn, UseSqlServer FROM system";
}  // namespace

// --- Query -----------------------------------------------------------------

Query::Query(DbConnection* conn, DbStatement* s) : conn_(conn), s_(s) { conn_->Acquire(s_); }

// Nulling the source leaves it without a connection, so its destructor releases nothing and only
// the new owner releases the statement.
Query::Query(Query&& other) noexcept : conn_(other.conn_), s_(other.s_) {
  other.conn_ = nullptr;
  other.s_ = nullptr;
}

Query::~Query() {
  if (conn_ != nullptr) conn_->Release(s_);
}

int Query::Exec(const char* sql, int mode) { return conn_->Exec(s_, sql, mode); }

DbResult Query::Fetch() {
  // Without an open cursor (any mode but kFetchOpen, or after Close or a reconnection), reading
  // ends at once as no data and the driver is not called.
  if (!s_->cursor_open_) return DbResult::kNoData;
  return ResultOf(FetchRow(s_->handle_, s_->column_count_, s_->cols_.area()));
}

void Query::Close() {
  CloseAndUnbind(s_->handle_);
  s_->cursor_open_ = false;
}

// --- DbConnection ----------------------------------------------------------

DbConnection::~DbConnection() { Disconnect(); }

// Blocks while a connect, disconnect or reconnection runs, so a new user never sees handles being
// replaced.
void DbConnection::AddUser() {
  std::unique_lock<std::mutex> lock(state_mu_);
  state_cv_.wait(lock, [this] { return !exclusive_; });
  ++users_;
}

void DbConnection::DropUser() {
  std::unique_lock<std::mutex> lock(state_mu_);
  --users_;
  // The thread that drops the last user runs a pending reconnection itself. exclusive_ keeps new
  // users waiting in AddUser while state_mu_ is released for the driver calls, and notify_all
  // below then wakes them.
  if (users_ == 0 && reconnect_pending_ && !exclusive_) {
    reconnect_pending_ = false;
    exclusive_ = true;
    lock.unlock();
    ReconnectLocked();
    lock.lock();
    exclusive_ = false;
  }
  state_cv_.notify_all();
}

// The user is counted before the statement lock is taken, so the count already covers the wait for
// a statement another Query holds.
void DbConnection::Acquire(DbStatement* s) {
  AddUser();
  s->mu_.lock();
}

void DbConnection::Release(DbStatement* s) {
  // An open cursor is closed so the next holder's Exec starts on a closed statement.
  if (s->cursor_open_) {
    CloseAndUnbind(s->handle_);
    s->cursor_open_ = false;
  }
  // The statement lock is given up before DropUser, which may run a reconnection that frees this
  // statement's handle.
  s->mu_.unlock();
  DropUser();
}

void DbConnection::NoteFailure() {
  uint32_t now = platform::GetTickCount32();
  std::lock_guard<std::mutex> lock(state_mu_);
  // After Disconnect, failures (including the unregistering delete) never schedule a reconnection.
  if (closed_by_request_) return;
  // Elapsed time by unsigned difference, so the guard survives the
  // counter's wrap; with the initial 0 it also keeps the first 60 s after
  // the computer's start free of reconnections.
  if (now - last_reconnect_.load() <= kReconnectGuardMs) return;
  // The guard is stamped when the reconnection is requested: a failure at tick 70000 sets it, and
  // failures up to tick 130000 are then ignored.
  last_reconnect_ = now;
  reconnect_pending_ = true;
}

int DbConnection::Exec(DbStatement* s, const char* sql, int mode) {
  if (s->cursor_open_) {
    CloseAndUnbind(s->handle_);
    s->cursor_open_ = false;
  }
  SQLRETURN exec_rc, numcols_rc;
  int count = ExecuteAndBind(s->handle_, sql, s->cols_.area(), &exec_rc, &numcols_rc);
  // SQL_NO_DATA, for example an UPDATE that matched no rows, does not count as failed.
  s->last_failed_ = !Succeeded(exec_rc) && exec_rc != SQL_NO_DATA;
  // A statement on a closed connection (no handle) counts as failed too, so
  // a lost connection is retried rather than left dead.
  if (exec_rc == SQL_ERROR || exec_rc == SQL_INVALID_HANDLE) {
    if (s->reconnect_on_failure_) NoteFailure();
  }
  s->column_count_ = count;
  // A failed statement also yields no columns, so it returns kNoResult just like a statement
  // without a result set.
  if (count == 0) return kNoResult;
  switch (mode) {
    // Reads every row, leaving the last one in the buffers, then closes the cursor.
    case kFetchLast:
      while (Succeeded(FetchRow(s->handle_, count, s->cols_.area()))) {
      }
      CloseAndUnbind(s->handle_);
      return 1;
    case kFetchFirst:
      // The fetch status is not checked: with no row, the buffers keep the empty text that
      // ExecuteAndBind put there.
      FetchRow(s->handle_, count, s->cols_.area());
      CloseAndUnbind(s->handle_);
      return 1;
    case kFetchOpen:
      // The cursor stays open for Query::Fetch and Query::Close; Release closes it if the caller
      // does not.
      s->cursor_open_ = true;
      return 1;
    default:
      CloseAndUnbind(s->handle_);
      return 1;
  }
}

// Waits until no other exclusive operation and no user remain, then claims exclusive use; the
// caller still holds lock on return.
void DbConnection::BeginExclusive(std::unique_lock<std::mutex>& lock) {
  state_cv_.wait(lock, [this] { return !exclusive_ && users_ == 0; });
  exclusive_ = true;
}

void DbConnection::EndExclusive(std::unique_lock<std::mutex>& lock) {
  exclusive_ = false;
  lock.unlock();
  state_cv_.notify_all();
}

bool DbConnection::AllocateStatement(DbStatement* s, bool exact_success) {
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s->handle_);
  if (!Succeeded(rc)) s->handle_ = SQL_NULL_HSTMT;
  s->cursor_open_ = false;
  s->column_count_ = 0;
  // With exact_success, SQL_SUCCESS_WITH_INFO counts as failure even though the handle is kept.
  return exact_success ? rc == SQL_SUCCESS : Succeeded(rc);
}

int DbConnection::ConnectLocked(const std::string& dsn, const std::string& user,
                                const std::string& pass) {
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    return 0;
  }
  if (!Succeeded(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    // Frees whatever part was allocated without unregistering, since no statement exists yet.
    DisconnectLocked(false);
    return 0;
  }
  SQLRETURN rc =
      SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(user.c_str())), SQL_NTS,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(pass.c_str())), SQL_NTS);
  if (!Succeeded(rc)) {
    // Nothing of a failed attempt stays allocated.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    DisconnectLocked(false);
    return 0;
  }
  // The rule and extra statements may fail to allocate without failing the connection; only the
  // main statement must succeed.
  AllocateStatement(&rule_, false);
  if (!AllocateStatement(&main_, true)) {
    DisconnectLocked(false);
    return 0;
  }
  for (DbStatement* s : extras_) AllocateStatement(s, false);
  connected_ = true;
  host_name_ = computer_name_.empty() ? platform::LocalHostName() : computer_name_;
  // The host name is bound as parameter 1 of the insert; the insert's outcome does not change the
  // result of 1.
  main_.params_.Text(main_.handle_, 1, host_name_);
  Exec(&main_, kInsertServer, kFetchFirst);
  return 1;
}

void DbConnection::DisconnectLocked(bool unregister) {
  // The delete runs with reconnection off, so its failure on a broken connection requests no
  // further reconnection during teardown.
  if (unregister && main_.handle_ != SQL_NULL_HSTMT) {
    main_.params_.Text(main_.handle_, 1, host_name_);
    bool saved = main_.reconnect_on_failure_;
    main_.reconnect_on_failure_ = false;
    Exec(&main_, kDeleteServer, kFetchFirst);
    main_.reconnect_on_failure_ = saved;
  }
  for (DbStatement* s : {&main_, &rule_}) {
    if (s->handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, s->handle_);
    s->handle_ = SQL_NULL_HSTMT;
    s->cursor_open_ = false;
  }
  for (DbStatement* s : extras_) {
    if (s->handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, s->handle_);
    s->handle_ = SQL_NULL_HSTMT;
    s->cursor_open_ = false;
  }
  if (dbc_ != SQL_NULL_HDBC) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
  on_second_ = false;
  connected_ = false;
}

int DbConnection::Connect(const std::string& dsn, const DbLogin& login) {
  std::unique_lock<std::mutex> lock(state_mu_);
  // The state lock is released for the driver calls while exclusive_ keeps every other user
  // waiting.
  BeginExclusive(lock);
  lock.unlock();
  DisconnectLocked(true);
  registry_dsn_ = dsn;
  login_ = login;
  int ok = ConnectLocked(dsn, login_.user, login_.password);
  lock.lock();
  closed_by_request_ = false;
  // A fresh connection drops any reconnection requested against the old one and re-enables failure
  // handling.
  reconnect_pending_ = false;
  EndExclusive(lock);
  return ok;
}

int DbConnection::ConnectSqlServer() {
  std::unique_lock<std::mutex> lock(state_mu_);
  BeginExclusive(lock);
  lock.unlock();
  DisconnectLocked(true);
  int ok = ConnectLocked(sql_srv_dsn_, sql_name_, sql_pass_);
  // Set after ConnectLocked, because DisconnectLocked clears on_second_.
  on_second_ = ok == 1;
  lock.lock();
  closed_by_request_ = false;
  EndExclusive(lock);
  return ok;
}

void DbConnection::Disconnect() {
  std::unique_lock<std::mutex> lock(state_mu_);
  BeginExclusive(lock);
  // Set before the teardown, so failures from the delete in DisconnectLocked are ignored.
  closed_by_request_ = true;
  reconnect_pending_ = false;
  lock.unlock();
  DisconnectLocked(true);
  lock.lock();
  EndExclusive(lock);
}

// Runs from DropUser with exclusive_ set and state_mu_ released.
void DbConnection::ReconnectLocked() {
  reconnect_count_++;
  DisconnectLocked(true);
  // On failure the connection stays down until a later failed statement requests another
  // reconnection.
  if (ConnectLocked(registry_dsn_, login_.user, login_.password) != 1) return;
  // Reconnection is off for the select, so its failure requests no second reconnection.
  main_.reconnect_on_failure_ = false;
  Exec(&main_, kSelectSystem, kFetchFirst);
  main_.reconnect_on_failure_ = true;
  // Column 4 is UseSqlServer. A missing row leaves it as empty text, which reads as 0, so the
  // connection stays on the registry data source.
  if (platform::AtoI(main_.cols_.col(4)) != 1) return;
  const char* name = main_.cols_.col(1);
  const char* pass = main_.cols_.col(2);
  const char* dsn = main_.cols_.col(3);
  // Values that do not fit the login fields are refused, not cut: a cut
  // password or data source name would only fail later, less clearly.
  if (std::strlen(name) > kMaxLoginText || std::strlen(pass) > kMaxLoginText ||
      std::strlen(dsn) > kMaxLoginText) {
    return;
  }
  sql_name_ = name;
  sql_pass_ = pass;
  sql_srv_dsn_ = dsn;
  // This teardown unregisters from the registry source; if the next connect fails, on_second_ is
  // false and no connection remains.
  DisconnectLocked(true);
  on_second_ = ConnectLocked(sql_srv_dsn_, sql_name_, sql_pass_) == 1;
}

DbStatement* DbConnection::NewStatement() {
  auto* s = new DbStatement();
  s->reconnect_on_failure_ = false;
  std::unique_lock<std::mutex> lock(state_mu_);
  state_cv_.wait(lock, [this] { return !exclusive_; });
  extras_.push_back(s);
  // Without a live connection no handle is allocated now; the next ConnectLocked allocates one for
  // every entry in extras_.
  if (dbc_ != SQL_NULL_HDBC) AllocateStatement(s, false);
  return s;
}

void DbConnection::FreeStatement(DbStatement* s) {
  if (s == nullptr) return;
  {
    std::unique_lock<std::mutex> lock(state_mu_);
    state_cv_.wait(lock, [this] { return !exclusive_; });
    std::erase(extras_, s);
    // Taking the statement lock waits until any Query holding it has been released.
    std::lock_guard<std::mutex> in_use(s->mu_);
    if (s->handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, s->handle_);
  }
  // Deleted after the scope, so the lock_guard has unlocked the mutex before it is destroyed.
  delete s;
}

// The transaction calls run as a user of the connection, as a Query does,
// so no reconnection or disconnection replaces the handles under them; the
// open transaction stays a user until its end.
bool DbConnection::BeginTransaction() {
  {
    std::unique_lock<std::mutex> lock(state_mu_);
    state_cv_.wait(lock, [this] { return !exclusive_; });
    if (in_transaction_) return false;
    in_transaction_ = true;
    ++users_;
  }
  bool ok = dbc_ != SQL_NULL_HDBC &&
            Succeeded(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  // On failure the user taken above is dropped again, which may run a pending reconnection.
  if (!ok) {
    {
      std::lock_guard<std::mutex> lock(state_mu_);
      in_transaction_ = false;
    }
    DropUser();
  }
  return ok;
}

bool DbConnection::EndTransaction(bool commit) {
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    if (!in_transaction_) return false;
    in_transaction_ = false;  // still a user until the calls below are done
  }
  // A statement that failed inside the transaction does not undo the others:
  // a caller that needs all or nothing asks Query::LastFailed after each
  // statement (or uses savepoints) and ends with a rollback itself.
  bool ok = dbc_ != SQL_NULL_HDBC &&
            Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK));
  // Autocommit is turned back on even when the commit or rollback failed.
  if (dbc_ != SQL_NULL_HDBC) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
  }
  DropUser();
  return ok;
}

// These flags are atomic, so they can be read without state_mu_.
bool DbConnection::connected() const { return connected_.load(); }

bool DbConnection::on_second_source() const { return on_second_.load(); }

}  // namespace kestrel::db
