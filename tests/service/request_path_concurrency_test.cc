// Several call threads of the request path while sweeps, the activity
// monitor's pass and rule reloads run: every byte sent is booked once on its
// user and once on some session, open or journaled. Meant for the
// ThreadSanitizer build as much as for the count.
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/odbc_util.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using kestrel::testing::ReadFile;

TEST(RequestPathConcurrencyTest, EveryByteSentIsBookedOnceOnTheUserAndOnASession) {
  kestrel::testing::DbInstance instance;
  std::string error;
  // The SQLite database is created under the instance root, where the registry file and the
  // engine's settings also live.
  ASSERT_TRUE(instance.AddSqlite("kestrel", &error)) << error;
  {
    // The scope closes the writing registry handle and the seed connection before the engine opens
    // its own.
    platform::Registry reg(platform::RegistryFilePath(instance.root()));
    platform::RegKey key;
    ASSERT_TRUE(reg.OpenKey(kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    ASSERT_TRUE(key.SetString("CategoryHost", "127.0.0.1").ok());
    ASSERT_TRUE(key.SetDword("CategoryPort", 1).ok());
    ASSERT_TRUE(key.SetString("path", instance.root() + "/").ok());
    ASSERT_TRUE(key.SetString("HttpData", "3").ok());
    db::DbConnection db;
    ASSERT_EQ(db.ConnectBuiltIn("kestrel"), 1);
    // Two users named by program path, which the threads pass as the client. Rule 1 ties host 1,
    // denied.test, to a deny rule, so the second payload is refused.
    for (const char* sql : {
             "INSERT INTO users (user_id, group_id, username) VALUES (1, 80, 'C:\\one.exe')",
             "INSERT INTO users (user_id, group_id, username) VALUES (2, 80, 'C:\\two.exe')",
             "INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'denied.test')",
             "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'deny')",
             "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)",
         }) {
      db.Main().Exec(sql, db::kFetchLast);
    }
    db.Disconnect();
  }
  auto engine = std::make_unique<CEngine>();
  platform::Registry reg(platform::RegistryFilePath(instance.root()));
  ASSERT_EQ(engine->InitEngine(reg), 1);
  engine->StartFiltering();

  const std::string dns =
      ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tests/data/payloads/dns-query-dig.bin");
  const std::string payloads[] = {
      "GET /index.html HTTP/1.1\r\nHost: news.test\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: denied.test\r\n\r\n",
      std::string(1500, 'd'),  // data: 1000 bytes read, 1500 booked
      dns,
      "\x17\x03\x03\x00\x10" + std::string(16, 'e'),
  };
  constexpr int kThreads = 4;
  constexpr int kCalls = 1500;  // 6000 sessions at most: the table never fills
  // Indexed by t % 2: even threads act as the first program, odd threads as the second.
  std::atomic<int64_t> sent_by[2] = {0, 0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const char* client = t % 2 == 0 ? "C:\\one.exe" : "C:\\two.exe";
      for (int i = 0; i < kCalls; ++i) {
        // The (i + t) offset starts each thread on a different payload; for example, t = 1 with i
        // = 0 sends the denied-host request.
        const std::string& data = payloads[(i + t) % 5];
        // Each thread has its own range of 37 ports, so threads never share one. The modulo reuses
        // ports within a thread; for example, t = 3 with i = 40 gives 1303.
        int client_port = 1000 + t * 100 + i % 37;
        // The DNS payload is recognised by its address in the array, so it alone goes to port 53.
        int host_port = &data == &payloads[3] ? 53 : 80;
        // One call in seven is direction 2; those calls add nothing to sent_by.
        int direction = i % 7 == 3 ? 2 : 1;
        char payload[1500];
        // At most 1000 bytes are copied and the rest of the buffer is zeroed, but the full size is
        // passed and counted, as for the 1500-byte payload.
        size_t n = data.size() < 1000 ? data.size() : 1000;
        std::memcpy(payload, data.data(), n);
        std::memset(payload + n, 0, sizeof payload - n);
        engine->HandleWebFilterData(direction, client, client_port, "00-11", "192.0.2.7", host_port,
                                    kWebFilterCheck, payload, static_cast<int32_t>(data.size()));
        if (direction == 1) sent_by[t % 2] += static_cast<int64_t>(data.size());
      }
      // When this reaches zero, the three background loops below stop.
      running--;
    });
  }
  // Sweeps back to back, racing the callers for the session table.
  threads.emplace_back([&] {
    while (running > 0) engine->SweepSessions();
  });
  threads.emplace_back([&] {
    // Closes every session that has not been booked within the last 0.5 to
    // 1.5 s of the tick counter's future, i.e. most of them, often.
    for (uint32_t k = 0; running > 0; ++k) {
      engine->EndIdleActivity(platform::GetTickCount32() + 1500 + k % 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Reloads the rules without pause while the callers check the denied host.
  threads.emplace_back([&] {
    while (running > 0) engine->LoadRules();
  });
  for (std::thread& th : threads) th.join();

  // The rest: close and journal everything.
  engine->EndIdleActivity(platform::GetTickCount32() + 3600000);
  engine->SweepSessions();
  {
    // countLocked expects the engine lock to be held by the caller.
    std::lock_guard<std::mutex> hold(engine->engine_lock());
    EXPECT_EQ(engine->sessions().countLocked(), 0);
  }
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(u);
    // Index u of the user table is compared with database user_id u + 1.
    _IPSTAT& user = engine->users().at(u);
    EXPECT_EQ(user.sent_bytes.load(), sent_by[u].load());
    auto q = engine->db().Main();
    q.BindInteger(1, static_cast<uint32_t>(u + 1));
    q.Exec("SELECT SUM(mb_send), COUNT(*) FROM HostAccess WHERE user_id = (?)", db::kFetchFirst);
    // mb_send holds units of 1024 bytes, so 1500 bytes are stored as 1.46484375. Rounding absorbs
    // the error of summing many fractions.
    double journaled = std::round(q.Real(1) * 1024);
    EXPECT_EQ(journaled, static_cast<double>(sent_by[u].load()));
    // Each program must have at least one journaled row.
    EXPECT_GT(q.Int(2), 0);
  }
  engine->db().Disconnect();
}

}  // namespace
}  // namespace kestrel::service
