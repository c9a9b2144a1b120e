#include "platform/eventlog.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

TEST(EventLogTest, EventsReachTheInstanceLogWithTheirIdInHex) {
  kestrel::testing::TempDir root;
  setenv("KESTREL_HOME", root.path().c_str(), 1);
  {
    EventSource source("Kestrel");
    EXPECT_TRUE(source.Report(EventType::kError, 0, 0xC0000002u));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        for (int j = 0; j < 50; ++j) source.Report(EventType::kError, 0, 0xC0000001u);
      });
    }
    for (auto& t : threads) t.join();
  }
  std::string log = kestrel::testing::ReadFile(root / "log/events.log");
  EXPECT_EQ(log.rfind("Kestrel error 0 0xC0000002\n", 0), 0u) << log;
  size_t lines = 0;
  size_t pos = 0;
  while ((pos = log.find("Kestrel error 0 0xC0000001\n", pos)) != std::string::npos) {
    ++lines;
    ++pos;
  }
  EXPECT_EQ(lines, 200u) << "lines from several threads stay whole";
  unsetenv("KESTREL_HOME");
}

TEST(EventLogTest, LineFormat) {
  EXPECT_EQ(FormatEventLine("Kestrel", EventType::kWarning, 3, 0x10, "text"),
            "Kestrel warning 3 0x00000010 text");
}

}  // namespace
}  // namespace kestrel::platform
