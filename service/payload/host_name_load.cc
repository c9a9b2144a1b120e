/*
 * Fills the host name cache from the database's monitored hosts, keyed by address, and returns the
 * number of rows fetched.
 */
#include "service/payload/host_name_load.h"

#include "platform/names.h"

namespace kestrel::service {

int LoadHostNameCache(db::DbConnection* db, HostNameCache* cache) {
  auto q = db->Main();
  q.Exec(
      "SELECT host_name, ip_addr FROM _HostsMonitored, _HostAddresses WHERE host_id = hostid "
      "AND host_type = 0",
      db::kFetchOpen);
  int rows = 0;
  while (db::Succeeded(q.Fetch())) {
    // Columns count from 1 in select order, so the address keys the cache and the host name is
    // stored under it.
    cache->put(platform::InetAddr(q.col(2)), q.col(1));
    ++rows;
  }
  q.Close();
  return rows;
}

}  // namespace kestrel::service
