// The host name cache's start-up load: every monitored host with its
// addresses, from the database, on the main statement.
#pragma once

#include "database/connection.h"
#include "service/payload/host_name_cache.h"

namespace kestrel::service {

// Returns the number of rows read.
int LoadHostNameCache(db::DbConnection* db, HostNameCache* cache);

}  // namespace kestrel::service
