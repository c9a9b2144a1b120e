/*
 * Checks how events are written. Reports from an EventSource land as single lines in
 * log/events.log under the directory named by KESTREL_HOME, giving time, level name, source, a
 * number, an eight-digit hex code and the text. Concurrent reports from four threads must stay
 * whole lines. A second test calls FormatEventLine directly with a fixed time under TZ=UTC. It
 * shows a newline in the text becoming a space and empty text becoming a placeholder.
 */
#include "platform/eventlog.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

TEST(EventLogTest, EventsReachTheInstanceLogWithTimeLevelIdAndText) {
  kestrel::testing::TempDir root;
  // KESTREL_HOME is set before the EventSource is built and removed at the end of the test.
  setenv("KESTREL_HOME", root.path().c_str(), 1);
  {
    EventSource source("Kestrel");
    EXPECT_TRUE(source.Report(EventType::kError, 0, 0xC0000002u, "the settings key is missing"));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        for (int j = 0; j < 50; ++j) {
          source.Report(EventType::kError, 0, 0xC0000001u, "the database cannot be opened");
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  std::istringstream log(kestrel::testing::ReadFile(root / "log/events.log"));
  const std::regex first(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d error Kestrel 0 0xC0000002 the settings key is missing)");
  const std::regex other(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d error Kestrel 0 0xC0000001 the database cannot be opened)");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_TRUE(std::regex_match(line, first)) << line;
  // Four threads each write 50 reports, so 200 lines must follow the first. A line torn by an
  // interleaved write would fail the regex.
  size_t lines = 0;
  while (std::getline(log, line)) {
    EXPECT_TRUE(std::regex_match(line, other)) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 200u) << "lines from several threads stay whole";
  unsetenv("KESTREL_HOME");
}

TEST(EventLogTest, LineFormat) {
  const char* old_tz = std::getenv("TZ");
  // TZ is saved so it can be restored after the test, or unset again if it was unset before.
  std::string saved = old_tz == nullptr ? "" : old_tz;
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    EventType type;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {EventType::kWarning, "text", "2026-03-05 14:02:07 warning Kestrel 3 0x00000010 text"},
      {EventType::kError, "two\nlines", "2026-03-05 14:02:07 error Kestrel 3 0x00000010 two lines"},
      {EventType::kInformation, "",
       "2026-03-05 14:02:07 information Kestrel 3 0x00000010 (no description)"},
  };
  for (const Case& c : cases) {
    // The number argument 3 appears as is, and the code 0x10 is padded to eight hex digits.
    EXPECT_EQ(FormatEventLine(1772719327, "Kestrel", c.type, 3, 0x10, c.text), c.line);
  }
  if (old_tz == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved.c_str(), 1);
  }
  tzset();
}

}  // namespace
}  // namespace kestrel::platform
