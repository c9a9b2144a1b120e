// RecordSession and RecordResponse: what one transfer of a known user does to
// the session table, followed by the booking of its bytes on the session that
// its client port names, in one hold of the engine lock (so the sweep and the
// activity monitor never see a session opened but not yet booked).
//
// The payload is read (and lower-cased, its DNS header turned to host order)
// before the lock is taken; a new site's categories are fetched then too.
// Thread safety: any thread; the sources must outlive the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/connection.h"
#include "service/accounts/user_table.h"
#include "service/config/settings.h"
#include "service/payload/host_name_cache.h"
#include "service/payload/http_request.h"
#include "service/sessions/session_table.h"
#include "service/sites/categories.h"

namespace kestrel::service {

struct SessionSources {
  SessionTable* table;
  UserTable* users;
  HostNameCache* host_names;
  Categories* categories;
  db::DbConnection* db;
  const Settings* settings;
};

// What the request reader found in a payload: the decision step reads the
// same, so an outgoing transfer's payload is read once.
// (Not cleared as a whole: it is made on every transfer, and only the
// terminated texts are read.)
struct RequestParse {
  RequestParse() {
    host[0] = '\0';
    path[0] = '\0';
  }
  int parsed = 0;  // ParseRequest's result
  char host[kHostSize];
  char path[kPathSize];
};

// The request a transfer makes of the table. payload is the call's copy
// (copied bytes, zero-terminated); it may be changed in place.
SessionRequest ReadOutgoing(const SessionSources& src, char* payload, size_t copied,
                            const char* host_ip, int host_port, RequestParse* parse);
SessionRequest ReadIncoming(const SessionSources& src, char* payload, size_t copied, int host_port);

// An outgoing transfer (Direction 1): opens or attributes a session, then
// books bytes as sent on the port's open session. *parse receives what the
// request reader found.
void RecordSession(const SessionSources& src, char* payload, size_t copied, int user_index,
                   const char* host_ip, int host_port, int client_port, int64_t bytes, uint32_t now,
                   RequestParse* parse);
// An incoming transfer: learns from DNS answers, opens FTP file transfer
// sessions, then books bytes as received.
void RecordResponse(const SessionSources& src, char* payload, size_t copied, int client_port,
                    int host_port, int user_index, const char* host_ip, int64_t bytes,
                    uint32_t now);

}  // namespace kestrel::service
