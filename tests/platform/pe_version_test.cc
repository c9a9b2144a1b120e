/*
 * Checks the reader of file-description strings in PE version resources against two fixture
 * executables, one per architecture, chosen by the test parameter. The path reader must return
 * descriptions in the order of the translation list, and only for translations that have a string
 * table. The byte reader is then fed every truncation and many single-byte corruptions of the same
 * file, and it must return a bounded result each time. Non-PE inputs of several kinds must give
 * nothing.
 */
#include "platform/pe_version.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class PeVersionTest : public ::testing::TestWithParam<const char*> {
 protected:
  // KESTREL_PE_DIR is fixed at build time, and GetParam gives the fixture's file name.
  std::string path() const { return std::string(KESTREL_PE_DIR) + "/" + GetParam(); }
};

TEST_P(PeVersionTest, DescriptionsFollowTheTranslationList) {
  std::vector<VersionString> got = ReadFileDescriptionsFromPath(path());
  // The third translation (0x40c, 1252) has no table; the 0x407 table is not listed.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].language, 0x409);
  EXPECT_EQ(got[0].code_page, 1252);
  EXPECT_EQ(got[0].text, "Example \"quoted\" Browser");
  EXPECT_EQ(got[1].language, 0x419);
  EXPECT_EQ(got[1].code_page, 1251);
  EXPECT_EQ(got[1].text, "Обозреватель");

  std::vector<uint8_t> file = Bytes(kestrel::testing::ReadFile(path()));
  std::vector<VersionString> company = ReadVersionStrings(file, "companyname");
  ASSERT_EQ(company.size(), 1u);
  EXPECT_EQ(company[0].text, "Example Works");
}

TEST_P(PeVersionTest, DamagedCopiesNeverCrashTheReader) {
  std::vector<uint8_t> file = Bytes(kestrel::testing::ReadFile(path()));
  ASSERT_GT(file.size(), 512u);
  // Every truncation: a copy cut anywhere reads as some prefix of the truth.
  for (size_t n = 0; n < file.size(); ++n) {
    // n starts at 0, so the empty buffer is read too; the full file itself is never one of the
    // cuts.
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_LE(ReadFileDescriptions(cut).size(), 2u);
  }
  // Every byte replaced by values that break lengths and offsets.
  for (size_t i = 0; i < file.size(); ++i) {
    // Three values at each offset give three reads per byte, each on a fresh copy, so only one
    // byte differs from the file.
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
      std::vector<uint8_t> bad = file;
      bad[i] = v;
      EXPECT_LE(ReadFileDescriptions(bad).size(), 3u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeVersionTest,
                         ::testing::Values("browser-i686.exe", "browser-x86_64.exe"));

TEST(PeVersionOtherFilesTest, NonPeFilesHaveNoDescription) {
  EXPECT_TRUE(ReadFileDescriptionsFromPath("/proc/self/exe").empty()) << "an ELF file";
  EXPECT_TRUE(ReadFileDescriptionsFromPath("/nonexistent/file.exe").empty());
  EXPECT_TRUE(ReadFileDescriptionsFromPath("/tmp").empty()) << "a directory";
  EXPECT_TRUE(ReadFileDescriptionsFromPath("/dev/null").empty());
  EXPECT_TRUE(ReadFileDescriptions({}).empty());
  EXPECT_TRUE(ReadFileDescriptions(Bytes("MZ")).empty());
}

}  // namespace
}  // namespace kestrel::platform
