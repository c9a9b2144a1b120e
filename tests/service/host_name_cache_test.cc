#include "service/payload/host_name_cache.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "platform/names.h"
#include "service/payload/host_name_load.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using platform::InetAddr;

TEST(HostNameCacheTest, PutGetReplace) {
  HostNameCache cache;
  EXPECT_EQ(cache.get(InetAddr("10.0.0.1")), nullptr);
  cache.put(InetAddr("10.0.0.1"), "a.test");
  cache.put(InetAddr("10.0.0.2"), "b.test");
  cache.put(InetAddr("10.1.0.1"), "c.test");
  EXPECT_STREQ(cache.get(InetAddr("10.0.0.1")), "a.test");
  EXPECT_STREQ(cache.get(InetAddr("10.0.0.2")), "b.test");
  EXPECT_STREQ(cache.get(InetAddr("10.1.0.1")), "c.test");
  EXPECT_EQ(cache.get(InetAddr("10.0.0.3")), nullptr);
  const char* old = cache.get(InetAddr("10.0.0.1"));
  cache.put(InetAddr("10.0.0.1"), "renamed.test");
  EXPECT_STREQ(cache.get(InetAddr("10.0.0.1")), "renamed.test");
  EXPECT_STREQ(old, "a.test") << "a replaced name stays valid for its readers";
  cache.put(InetAddr("10.0.0.9"), std::string(600, 'n'));
  EXPECT_EQ(std::strlen(cache.get(InetAddr("10.0.0.9"))), kMaxCachedNameLength);
}

TEST(HostNameCacheTest, ReadersRunWhileWritersReplace) {
  HostNameCache cache;
  const std::vector<std::string> names = {"one.test", "two.test", "three.test"};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20000; ++i) {
        uint32_t addr = htonl(0x0a000000u | static_cast<uint32_t>((i * 7 + w) % 512));
        cache.put(addr, names[static_cast<size_t>(i) % names.size()]);
      }
      done = true;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done) {
        for (uint32_t k = 0; k < 512; ++k) {
          const char* n = cache.get(htonl(0x0a000000u | k));
          if (n != nullptr && std::find(names.begin(), names.end(), n) == names.end()) bad++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(HostNameCacheTest, StartUpLoadReadsMonitoredHostsOnly) {
  kestrel::testing::DbInstance instance;
  std::string error;
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  db::DbConnection db;
  ASSERT_EQ(db.ConnectBuiltIn("kestrel"), 1);
  {
    auto q = db.Main();
    q.Exec("INSERT INTO _HostsMonitored (host_name) VALUES ('seen.test')", db::kFetchFirst);
    q.Exec("INSERT INTO _Hosts (host_name) VALUES ('defined.test')", db::kFetchFirst);
    q.Exec(
        "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) SELECT host_id, '192.0.2.1', 0 "
        "FROM _HostsMonitored",
        db::kFetchFirst);
    q.Exec(
        "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) SELECT host_id, '192.0.2.2', 0 "
        "FROM _HostsMonitored",
        db::kFetchFirst);
    q.Exec(
        "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) SELECT host_id, '192.0.2.3', 1 "
        "FROM _Hosts",
        db::kFetchFirst);
  }
  HostNameCache cache;
  EXPECT_EQ(LoadHostNameCache(&db, &cache), 2);
  EXPECT_STREQ(cache.get(InetAddr("192.0.2.1")), "seen.test");
  EXPECT_STREQ(cache.get(InetAddr("192.0.2.2")), "seen.test");
  EXPECT_EQ(cache.get(InetAddr("192.0.2.3")), nullptr) << "administrator's hosts are not loaded";
}

}  // namespace
}  // namespace kestrel::service
