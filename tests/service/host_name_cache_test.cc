/*
 * Checks HostNameCache, which maps an IPv4 address value from InetAddr to a host name. get returns
 * a C string or nullptr, and put adds or replaces an entry, cutting long names and ignoring empty
 * ones. A pointer returned by get must stay readable after its entry is replaced, and equal names
 * share one stored copy, so name_count counts distinct texts rather than addresses. Threads read
 * while others put, and LoadHostNameCache fills a cache from the database at start-up.
 */
#include "service/payload/host_name_cache.h"

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer the runtime replaces malloc, so glibc's mallinfo2
// would not see the cache's allocations; the sanitizer's own counter is used instead.
#define KESTREL_SANITIZED_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTREL_SANITIZED_MALLOC 1
#endif
#endif
#ifdef KESTREL_SANITIZED_MALLOC
// From the sanitizer's runtime, which replaces malloc.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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
  // The pointer is taken before the replacing put, to show that the old text is still intact
  // afterwards.
  const char* old = cache.get(InetAddr("10.0.0.1"));
  cache.put(InetAddr("10.0.0.1"), "renamed.test");
  EXPECT_STREQ(cache.get(InetAddr("10.0.0.1")), "renamed.test");
  EXPECT_STREQ(old, "a.test") << "a replaced name stays valid for its readers";
  // A 600-byte name is stored cut to kMaxCachedNameLength characters.
  cache.put(InetAddr("10.0.0.9"), std::string(600, 'n'));
  EXPECT_EQ(std::strlen(cache.get(InetAddr("10.0.0.9"))), kMaxCachedNameLength);
}

// Bytes the process has allocated and not freed.
size_t AllocatedBytes() {
#ifdef KESTREL_SANITIZED_MALLOC
  return __sanitizer_get_current_allocated_bytes();
#else
  // uordblks counts bytes in use in the heap arenas and hblkhd counts bytes in mmapped blocks;
  // their sum is the live heap that glibc knows of.
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// An address of a shared host that alternates between names keeps one copy
// of each: a million alternations take no memory beyond the first two.
TEST(HostNameCacheTest, AlternatingNamesReuseTheirCopies) {
  HostNameCache cache;
  const uint32_t shared = InetAddr("203.0.113.5");
  const uint32_t other = InetAddr("203.0.113.6");
  const std::string names[2] = {"one.shared.test", "two.shared.test"};
  // Both names are stored and both addresses are filled before `before` is measured, so the loop
  // itself should not need a new copy.
  cache.put(shared, names[0]);
  cache.put(shared, names[1]);
  cache.put(other, names[0]);
  const size_t before = AllocatedBytes();
  // Each round gives the two addresses different names, for two million puts in all. A fresh copy
  // on every put would grow the heap far beyond the 64 KiB allowed below, which only absorbs
  // allocator noise.
  for (int i = 0; i < 1'000'000; ++i) {
    cache.put(shared, names[i % 2]);
    cache.put(other, names[(i + 1) % 2]);
  }
  const size_t after = AllocatedBytes();
  EXPECT_LT(after, before + 64 * 1024) << "grew by " << after - before << " bytes";
  EXPECT_EQ(cache.name_count(), 2u);
  // The last round has i = 999999, which is odd: shared gets names[1] and other gets names[1000000
  // % 2] = names[0].
  EXPECT_EQ(cache.get(shared), names[1]);
  EXPECT_EQ(cache.get(other), names[0]);
  cache.put(other, names[1]);
  // Comparing the pointers, not the texts, proves that the two addresses share a single stored
  // copy.
  EXPECT_EQ(cache.get(shared), cache.get(other)) << "one copy for both addresses";
}

// An empty name, or a name cut at a zero byte to nothing, is no name.
TEST(HostNameCacheTest, AnEmptyNameIsNoName) {
  HostNameCache cache;
  const uint32_t a = InetAddr("10.0.0.1");
  // A name that is empty, or empty once cut at its first zero byte, is ignored and leaves any
  // earlier name in place.
  cache.put(a, "");
  EXPECT_EQ(cache.get(a), nullptr);
  cache.put(a, "kept.test");
  cache.put(a, "");
  cache.put(a, std::string_view("\0x", 2));
  EXPECT_STREQ(cache.get(a), "kept.test");
  // Of the 13 bytes, only those before the zero byte are kept, giving "cut.test".
  cache.put(a, std::string_view("cut.test\0tail", 13));
  EXPECT_STREQ(cache.get(a), "cut.test");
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
      // The first writer to finish stops the readers. The other writer may still be putting, which
      // does not matter for the check.
      done = true;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done) {
        for (uint32_t k = 0; k < 512; ++k) {
          const char* n = cache.get(htonl(0x0a000000u | k));
          // The text is compared with std::string's operator==. A name read while it was being
          // replaced or freed would match none of the three names and would be counted as bad.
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
  // ConnectBuiltIn reports success with 1.
  ASSERT_EQ(db.ConnectBuiltIn("kestrel"), 1);
  {
    auto q = db.Main();
    q.Exec("INSERT INTO _HostsMonitored (host_name) VALUES ('seen.test')", db::kFetchFirst);
    q.Exec("INSERT INTO _Hosts (host_name) VALUES ('defined.test')", db::kFetchFirst);
    // INSERT ... SELECT takes host_id from each row of _HostsMonitored, here the single row for
    // seen.test, so each of the following statements adds one address for it.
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
    q.Exec(
        "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) SELECT host_id, '2001:db8::1', 0 "
        "FROM _HostsMonitored",
        db::kFetchFirst);
  }
  HostNameCache cache;
  // The count 3 matches the three addresses inserted for the monitored host, the IPv6 one
  // included, even though that address gives no usable key.
  EXPECT_EQ(LoadHostNameCache(&db, &cache), 3);
  // Every IPv6 text converts to the same no-address value, so this lookup would also find any
  // entry stored for 2001:db8::1.
  EXPECT_EQ(cache.get(InetAddr("2001:db8::2")), nullptr) << "an IPv6 address is not a key";
  EXPECT_STREQ(cache.get(InetAddr("192.0.2.1")), "seen.test");
  EXPECT_STREQ(cache.get(InetAddr("192.0.2.2")), "seen.test");
  EXPECT_EQ(cache.get(InetAddr("192.0.2.3")), nullptr) << "administrator's hosts are not loaded";
}

}  // namespace
}  // namespace kestrel::service
