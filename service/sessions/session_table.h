// The session table and the closed-session list, kMaxSessions entries each,
// allocated once with the table and never grown.
//
// Entries 0 to count - 1 of the table are in use, open (client_port not 0)
// or closed; a new entry is always taken at index count. A user's
// port_session entry for a client port names the session that receives that
// port's bytes (-1 none), its last_session the user's current page session.
// The sweep moves closed sessions to the closed-session list and compacts
// the table, pointing every port_session entry that named a moved entry at
// its new index and every one that named a freed entry at -1 (each entry
// lists the ports pointed at it).
//
// Thread safety: lock() is the engine lock. It guards the entries, the
// count, the closed-session list and the users' port_session and
// last_session entries; every member named ...Locked must be called with it
// held, the others take it. The closed-session list is read by the one
// sweep in progress (sweep_lock() serialises sweeps) after the lock is
// released, and is written only under both locks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "service/accounts/user_table.h"
#include "service/sessions/session_record.h"

namespace kestrel::service {

// What one transfer asks of the session table, decided from its payload
// before the lock is taken.
// (Made on every transfer: only the terminated texts are set and read.)
struct SessionRequest {
  SessionRequest() {
    host_name[0] = '\0';
    action[0] = '\0';
    access_time[0] = '\0';
  }
  enum class Kind {
    kNothing,
    kPage,          // close the port's session, open a page, make it the current page
    kPagePart,      // attribute the port to the current page, or open a "/" page
    kQuery,         // close the port's session, open a name query
    kConnection,    // open a connection unless the port has an open session
    kFileTransfer,  // close the port's session, open a file transfer
  };
  Kind kind = Kind::kNothing;
  char host_name[kSessionHostNameSize];
  int32_t port = 0;
  char action[kMaxActionLength + 1];
  char access_time[kAccessTimeSize];
};

class SessionTable {
 public:
  SessionTable();
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // The engine lock.
  std::mutex& lock() { return lock_; }
  std::mutex& sweep_lock() { return sweep_mu_; }

  int countLocked() const { return count_; }
  const SessionRecord& atLocked(int i) const { return entries_[i]; }

  // Opens, closes or attributes sessions as the request asks, for the user
  // at user_index (which must be in users). Client ports outside the port
  // table change nothing; with the table full nothing is opened.
  void ApplyLocked(const SessionRequest& request, UserTable* users, int user_index,
                   const char* host_ip, int client_port, uint32_t now);
  // Books bytes on the open session that the port's entry names, if any,
  // and sets its last tick. sent: outgoing bytes, else received.
  void BookLocked(const _IPSTAT& user, int client_port, int64_t bytes, bool sent, uint32_t now);

  // The activity monitor's pass: closes every open session idle for more
  // than timeout_ms (by the wrapping tick difference) and frees its port's
  // entry. Returns how many it closed.
  int CloseIdle(UserTable* users, uint32_t now, uint32_t timeout_ms);
  // Closes every open session and frees its port's entry (the stop's last
  // accounting journals them). Returns how many it closed.
  int CloseAll(UserTable* users);

  // The first half of the sweep: moves the closed sessions of registered
  // users (user_id not 0) to the closed-session list, in table order, and
  // compacts the table. Closed sessions of users not yet registered stay
  // until their user has an id, so that no journal row lacks its user, as
  // long as the table stays at most half full that way.
  // Call with sweep_lock() held. Returns the number moved out.
  int MoveClosed(UserTable* users);
  // The closed-session list, read under sweep_lock() after MoveClosed.
  const SessionRecord* closed() const { return closed_.get(); }
  int closed_count() const { return closed_count_; }
  void ClearClosed();

 private:
  // The open/attach steps; the lock is held.
  int Open(const SessionRequest& request, _IPSTAT* user, int user_index, const char* host_ip,
           int client_port, uint32_t now);
  void ClosePortSession(const _IPSTAT& user, int client_port);
  void Attach(int session, _IPSTAT* user, int client_port);
  bool IsOpen(int session) const {
    return session >= 0 && session < count_ && entries_[session].client_port != 0;
  }

  std::mutex lock_;
  std::mutex sweep_mu_;
  std::unique_ptr<SessionRecord[]> entries_;
  int count_ = 0;
  std::unique_ptr<SessionRecord[]> closed_;
  int closed_count_ = 0;
};

}  // namespace kestrel::service
