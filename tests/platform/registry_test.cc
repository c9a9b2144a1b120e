/*
 * Exercises a registry kept as one text file in the Registry Editor export format. Registry opens,
 * creates and deletes keys by path, and RegKey handles read and write typed values. Every Registry
 * here is built anew from the same file path, so each write must reach the file before the next
 * reader sees it. The tests cover escaping, case-insensitive names, buffer limits, hand-edited and
 * malformed files, writers in several processes and a missing file.
 */
#include "platform/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

using kestrel::testing::FileExists;
using kestrel::testing::ReadFile;
using kestrel::testing::TempDir;
using kestrel::testing::WriteFile;

constexpr char kSettings[] = "Software\\Kestrel Company\\Kestrel server\\";

class RegistryTest : public ::testing::Test {
 protected:
  // A file inside the test's own temporary directory, so tests never share a registry.
  std::string file() const { return dir_ / "registry.reg"; }
  Registry reg() const { return Registry(file()); }
  // Uses EXPECT, not ASSERT, so on failure the test goes on with the default, invalid RegKey.
  RegKey Create(const std::string& path) {
    RegKey key;
    Status s = reg().CreateKey(path, &key);
    EXPECT_TRUE(s.ok()) << s.message();
    return key;
  }
  TempDir dir_;
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  RegKey key = Create(kSettings);
  // Values are stored as quoted text, so these include backslashes, quotes, escape-like sequences,
  // Cyrillic and text that resembles the file's own syntax.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "C:\\Program Files\\Kestrel\\",
      "say \"hi\" \\\" end\\",
      "Код доступа",
      "=;[]@ dword:00000001 \"x\"=\"y\"",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(key.SetString("v" + std::to_string(i), texts[i]).ok());
  }
  ASSERT_TRUE(key.SetDword("ActivityTimeOut", 60000).ok());

  RegKey reader;
  // The reader adds the HKEY_LOCAL_MACHINE root, changes letter case, drops the trailing backslash
  // and queries names in another case; all of these must reach the same key and values.
  ASSERT_TRUE(reg()
                  .OpenKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\kestrel company\\KESTREL SERVER",
                           RegAccess::kRead, &reader)
                  .ok());
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string got;
    ASSERT_TRUE(reader.QueryString("V" + std::to_string(i), &got).ok());
    EXPECT_EQ(got, texts[i]);
  }
  uint32_t dword = 0;
  ASSERT_TRUE(reader.QueryDword("activitytimeout", &dword).ok());
  EXPECT_EQ(dword, 60000u);
  // 60000 is 0xEA60, which is written as eight lowercase hex digits after dword:.
  EXPECT_NE(ReadFile(file()).find("\"ActivityTimeOut\"=dword:0000ea60"), std::string::npos);

  // A value written again under another spelling keeps its first spelling.
  ASSERT_TRUE(key.SetDword("ACTIVITYTIMEOUT", 1).ok());
  EXPECT_NE(ReadFile(file()).find("\"ActivityTimeOut\"=dword:00000001"), std::string::npos);
}

TEST_F(RegistryTest, StringThatDoesNotFitTheBufferReadsAsMissing) {
  RegKey key = Create(kSettings);
  // With a 255-byte buffer, 254 letters and the terminator fit; 255 letters do not, and that value
  // reads as not found rather than truncated.
  ASSERT_TRUE(key.SetString("fits", std::string(254, 'a')).ok());
  ASSERT_TRUE(key.SetString("long", std::string(255, 'b')).ok());
  char buf[255];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(key.QueryString("fits", buf, sizeof buf).ok());
  EXPECT_EQ(std::strlen(buf), 254u);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(key.QueryString("long", buf, sizeof buf).IsNotFound());
  EXPECT_EQ(buf[0], 'x') << "a failed read leaves the buffer alone";
  EXPECT_TRUE(key.QueryString("absent", buf, sizeof buf).IsNotFound());
  EXPECT_EQ(key.QueryDword("fits", reinterpret_cast<uint32_t*>(buf)).code(),
            Status::Code::kWrongType);
}

TEST_F(RegistryTest, KeysSubKeysAndDeletion) {
  RegKey root = Create(kSettings);
  RegKey pages;
  ASSERT_TRUE(root.CreateSubKey("HttpPages", &pages).ok());
  ASSERT_TRUE(pages.SetString("1", "*.html").ok());
  RegKey pics;
  ASSERT_TRUE(root.CreateSubKey("HttpPics", &pics).ok());

  std::vector<std::string> subs;
  ASSERT_TRUE(root.ListSubKeys(&subs).ok());
  EXPECT_EQ(subs, (std::vector<std::string>{"HttpPages", "HttpPics"}));

  // Ancestors exist as keys of their own.
  RegKey parent;
  EXPECT_TRUE(reg().OpenKey("Software\\Kestrel Company", RegAccess::kRead, &parent).ok());
  EXPECT_TRUE(reg().OpenKey("Software\\Nobody", RegAccess::kRead, &parent).IsNotFound());

  ASSERT_TRUE(pages.DeleteValue("1").ok());
  EXPECT_TRUE(pages.DeleteValue("1").IsNotFound());
  RegKey read_only;
  ASSERT_TRUE(reg().OpenKey(kSettings, RegAccess::kRead, &read_only).ok());
  EXPECT_FALSE(read_only.SetString("x", "y").ok());

  ASSERT_TRUE(reg().DeleteKeyTree("Software\\Kestrel Company").ok());
  EXPECT_TRUE(reg().OpenKey(kSettings, RegAccess::kRead, &read_only).IsNotFound());
  std::string v;
  // The pages handle was opened before the tree was deleted; reads through it find nothing
  // afterwards.
  EXPECT_TRUE(pages.QueryString("1", &v).IsNotFound()) << "a key deleted under an open handle";
}

TEST_F(RegistryTest, HandEditedFileIsReadAndOtherTypesSurviveWrites) {
  // A byte order mark, CRLF endings, a comment, an @ default value, a hex value continued over two
  // lines and a hex(7) value must all be accepted.
  WriteFile(file(),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
            "\r\n"
            "; written by hand\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kestrel Company\\Kestrel server]\r\n"
            "\"timer\"=\"30\"\r\n"
            "@=\"default\"\r\n"
            "\"Bin\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "\"Multi\"=hex(7):41,00,00,00\r\n");
  RegKey key;
  ASSERT_TRUE(reg().OpenKey(kSettings, RegAccess::kWrite, &key).ok());
  std::string v;
  ASSERT_TRUE(key.QueryString("timer", &v).ok());
  EXPECT_EQ(v, "30");
  ASSERT_TRUE(key.QueryString("", &v).ok());
  EXPECT_EQ(v, "default");
  EXPECT_EQ(key.QueryString("Bin", &v).code(), Status::Code::kWrongType);
  // The write saves the whole file; the checks below need the types this API cannot set kept as
  // written, with LF now ending the lines.
  ASSERT_TRUE(key.SetString("timer", "10").ok());
  std::string text = ReadFile(file());
  EXPECT_NE(text.find("\"Bin\"=hex:01,02,\\\n  03,04"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Multi\"=hex(7):41,00,00,00"), std::string::npos);
  EXPECT_NE(text.find("@=\"default\""), std::string::npos);
}

TEST_F(RegistryTest, MalformedFileIsReportedWithItsLineAndNeverOverwritten) {
  struct Case {
    const char* text;
    const char* line;
  };
  // Each case gives the line its message must name: no header, a value before any key, an
  // unterminated string, a dword over eight hex digits, an unclosed bracket, a name repeated in
  // another case, and an unknown escape.
  const Case cases[] = {
      {"not a registry\n", "line 1"},
      {"Windows Registry Editor Version 5.00\n\"x\"=\"y\"\n", "line 2"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"unterminated\n",
       "line 3"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n",
       "line 3"},
      {"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A\n", "line 3"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"X\"=\"2\"\n",
       "line 4"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"bad\\q\"=\"1\"\n",
       "line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(file(), c.text);
    RegKey key;
    Status s = reg().OpenKey("A", RegAccess::kRead, &key);
    EXPECT_TRUE(s.IsMalformed());
    EXPECT_NE(s.message().find(c.line), std::string::npos) << s.message();
    s = reg().CreateKey("B", &key);
    EXPECT_TRUE(s.IsMalformed());
    EXPECT_EQ(ReadFile(file()), c.text) << "a write must not replace a damaged file";
  }
}

TEST_F(RegistryTest, EveryPrefixOfAFileParsesOrFailsCleanly) {
  RegKey key = Create(kSettings);
  ASSERT_TRUE(key.SetString("a \"b\" \\c", "Код \"1\" \\").ok());
  ASSERT_TRUE(key.SetDword("d", 7).ok());
  std::string text = ReadFile(file());
  // n reaches the full length; each prefix must either parse or fail as malformed, never with
  // another code.
  for (size_t n = 0; n <= text.size(); ++n) {
    RegistryDocument doc;
    Status s = RegistryDocument::Parse(std::string_view(text).substr(0, n), &doc);
    if (!s.ok()) {
      EXPECT_TRUE(s.IsMalformed());
    }
  }
}

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNoUpdate) {
  Create(kSettings);
  // Four processes add 25 distinct values each. The 100 values at the end show that no write
  // replaced another, and no .tmp file may be left behind.
  constexpr int kProcs = 4;
  constexpr int kWrites = 25;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips atexit handlers and gtest's teardown in the
    // copied process; its exit code tells which step failed.
    if (pid == 0) {
      Registry r(file());
      RegKey k;
      if (!r.OpenKey(kSettings, RegAccess::kWrite, &k).ok()) _exit(1);
      for (int i = 0; i < kWrites; ++i) {
        if (!k.SetString("p" + std::to_string(p) + "_" + std::to_string(i), "x").ok()) _exit(2);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKey key;
  ASSERT_TRUE(reg().OpenKey(kSettings, RegAccess::kRead, &key).ok());
  std::vector<RegValue> values;
  ASSERT_TRUE(key.ListValues(&values).ok());
  EXPECT_EQ(values.size(), static_cast<size_t>(kProcs * kWrites));
  EXPECT_FALSE(FileExists(file() + ".tmp"));
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
  RegKey key;
  EXPECT_TRUE(reg().OpenKey(kSettings, RegAccess::kRead, &key).IsNotFound());
  EXPECT_FALSE(key.valid());
  EXPECT_FALSE(FileExists(file())) << "reading creates no file";
}

}  // namespace
}  // namespace kestrel::platform
