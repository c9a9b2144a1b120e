// The log file: exact bytes of an entry, the "path" prefix, and whole lines
// from several threads.
#include "service/config/log_file.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "service/config/settings.h"
#include "tests/test_util.h"

namespace kestrel::service {
namespace {

using kestrel::testing::ReadFile;

// TZ=UTC and a fixed local time make the timestamp at the start of each entry predictable. The
// registry lives in a file in the temporary directory, and the settings key is created before each
// test so "path" can be set.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetLocalTimeForTesting(1741183327);  // 05.03.2025 14:02:07
    ASSERT_TRUE(reg_.CreateKey(kSettingsKeyPath, &key_).ok());
  }
  // The fixed clock is removed so that later tests see real time.
  void TearDown() override { platform::SetLocalTimeForTesting(std::nullopt); }
  kestrel::testing::TempDir dir_;
  platform::Registry reg_{dir_ / "registry.reg"};
  platform::RegKey key_;
};

// An entry is the date and time, two spaces, the text converted to Windows-1251, and CRLF. Each
// Cyrillic letter becomes one byte.
TEST_F(LogFileTest, EntryBytesInWindows1251) {
  ASSERT_TRUE(key_.SetString("path", dir_.path() + "/").ok());
  AppendLogLine(reg_, "wininet.log", "InternetConnect. Код: 12029");
  AppendLogLine(reg_, "wininet.log", "HttpSendRequest. Код: 7");
  std::string expected =
      "05.03.2025 14:02:07  InternetConnect. \xCA\xEE\xE4: 12029\r\n"
      "05.03.2025 14:02:07  HttpSendRequest. \xCA\xEE\xE4: 7\r\n";
  EXPECT_EQ(ReadFile(dir_ / "wininet.log"), expected);
}

TEST_F(LogFileTest, PathIsAPrefixUsedUnchanged) {
  // Without a trailing separator the name is glued to the last component.
  ASSERT_TRUE(key_.SetString("path", dir_.path() + "/logs").ok());
  // The log file's name is appended to "path" exactly as stored, so a value without a trailing
  // slash yields a sibling file named "logswininet.log".
  AppendLogLine(reg_, "wininet.log", "x");
  EXPECT_TRUE(kestrel::testing::FileExists(dir_.path() + "/logswininet.log"));
  // A directory that does not exist loses the entry silently.
  ASSERT_TRUE(key_.SetString("path", dir_.path() + "/missing/").ok());
  AppendLogLine(reg_, "wininet.log", "lost");
  EXPECT_FALSE(kestrel::testing::FileExists(dir_.path() + "/missing/wininet.log"));
}

TEST_F(LogFileTest, LongTextIsCutAndUnmappableCharactersBecomeQuestionMarks) {
  // kMaxLogEntry bounds the whole entry, CRLF included: 2000 characters of text are cut so that
  // the entry is exactly that long and still ends with CRLF.
  std::string entry = FormatLogEntry(std::string(2000, 'a'));
  EXPECT_EQ(entry.size(), kMaxLogEntry);
  EXPECT_EQ(entry.substr(entry.size() - 2), "\r\n");
  EXPECT_EQ(ToWindows1251("日本 ok Ё"), "?? ok \xA8");
}

TEST_F(LogFileTest, ThreadsNeverInterleaveWithinALine) {
  ASSERT_TRUE(key_.SetString("path", dir_.path() + "/").ok());
  std::vector<std::thread> threads;
  // Four threads each append 25 lines of 300 copies of their own letter, so the file must hold 100
  // lines.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        AppendLogLine(reg_, "wininet.log", std::string(300, static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string log = ReadFile(dir_ / "wininet.log");
  size_t lines = 0;
  for (size_t pos = 0; pos < log.size();) {
    size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    // 21 skips the 19-character "DD.MM.YYYY HH:MM:SS" timestamp and the two spaces after it.
    std::string body = log.substr(pos + 21, end - pos - 21);
    // A line made of one letter throughout shows that no other thread's text landed inside it.
    EXPECT_EQ(body, std::string(300, body[0]));
    pos = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 100u);
}

}  // namespace
}  // namespace kestrel::service
