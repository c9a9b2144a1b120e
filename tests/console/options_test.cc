// The options and the file extension lists in the instance's registry file.
#include "console/core/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/core/console_settings.h"
#include "tests/console/console_fixture.h"

namespace kestrel::console {
namespace {

// Fixture for the option tests: each test starts from a fresh instance whose settings key has none
// of the four option values and neither the HttpPages nor the HttpPics subkey, so every read
// begins from missing values.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleInstance& instance = ConsoleInstance::Fresh();
    ASSERT_TRUE(instance.ok());
    registry_ = std::make_unique<platform::Registry>(instance.registry());
    platform::RegKey key;
    ASSERT_TRUE(registry_->OpenKey(kSettingsKey, platform::RegAccess::kWrite, &key).ok());
    // Results are discarded because a value or subkey may already be absent, and deleting an
    // absent one is not a failure here.
    for (const char* name : {"HttpData", "BlockNewUser", "BlockServiceFail", "BlockNoConnection"}) {
      (void)key.DeleteValue(name);
    }
    (void)registry_->DeleteKeyTree(std::string(kSettingsKey) + "\\HttpPages");
    (void)registry_->DeleteKeyTree(std::string(kSettingsKey) + "\\HttpPics");
  }
  // Returns the marker strings "<no key>" and "<missing>" instead of an empty string, so a test
  // can tell a value stored as "" from one never written.
  std::string Value(const std::string& key, const char* name) {
    platform::RegKey k;
    if (!registry_->OpenKey(key, platform::RegAccess::kRead, &k).ok()) return "<no key>";
    std::string v;
    if (!k.QueryString(name, &v).ok()) return "<missing>";
    return v;
  }
  // Sorted so comparisons do not depend on the order in which the registry lists values; a missing
  // subkey yields an empty list.
  std::vector<std::string> ValueNames(const char* sub) {
    platform::RegKey k;
    std::vector<std::string> names;
    if (!registry_->OpenKey(std::string(kSettingsKey) + "\\" + sub, platform::RegAccess::kRead, &k)
             .ok()) {
      return names;
    }
    std::vector<platform::RegValue> values;
    EXPECT_TRUE(k.ListValues(&values).ok());
    for (const auto& v : values) names.push_back(v.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<platform::Registry> registry_;
};

// With nothing stored, every flag reads false and http_data 0. Writing stores each flag as "0" or
// "1" but stores an http_data of 0 as an empty string.
TEST_F(OptionsTest, MissingValuesReadAsZeroAndAMissingModeIsWrittenEmpty) {
  ServiceOptions o = ReadServiceOptions(*registry_);
  EXPECT_FALSE(o.block_new_user);
  EXPECT_FALSE(o.block_service_fail);
  EXPECT_FALSE(o.block_no_connection);
  EXPECT_EQ(o.http_data, 0);
  o.block_service_fail = true;
  WriteServiceOptions(*registry_, o);
  EXPECT_EQ(Value(kSettingsKey, "HttpData"), "");
  EXPECT_EQ(Value(kSettingsKey, "BlockNewUser"), "0");
  EXPECT_EQ(Value(kSettingsKey, "BlockServiceFail"), "1");
  EXPECT_EQ(Value(kSettingsKey, "BlockNoConnection"), "0");

  // The aggregate's order is block_new_user, block_service_fail, block_no_connection, http_data,
  // as the read-back checks show; kLogAll is written as "3".
  ServiceOptions all{true, false, true, kLogAll};
  WriteServiceOptions(*registry_, all);
  EXPECT_EQ(Value(kSettingsKey, "HttpData"), "3");
  ServiceOptions back = ReadServiceOptions(*registry_);
  EXPECT_TRUE(back.block_new_user);
  EXPECT_FALSE(back.block_service_fail);
  EXPECT_TRUE(back.block_no_connection);
  EXPECT_EQ(back.http_data, kLogAll);
}

// List 1 is stored under HttpPages and list 2 under HttpPics. Of 60 entries only e1 to e49 are
// written, and writing list 1 leaves list 2 empty.
TEST_F(OptionsTest, SixtyExtensionsAreSavedAsTheFirstFortyNine) {
  std::vector<std::string> list;
  for (int i = 1; i <= 60; ++i) list.push_back("e" + std::to_string(i));
  WriteExtensions(*registry_, 1, list);
  std::vector<std::string> back = ReadExtensions(*registry_, 1);
  ASSERT_EQ(back.size(), 49u);
  EXPECT_EQ(back.front(), "e1");
  EXPECT_EQ(back.back(), "e49");
  EXPECT_EQ(ValueNames("HttpPages").size(), 49u);
  EXPECT_TRUE(ReadExtensions(*registry_, 2).empty());
}

// Writing renumbers from "1" and removes stale values: after .jpg is erased, .png moves from value
// "3" to "2" and no value "3" remains.
TEST_F(OptionsTest, RemovingTheMiddleOfThreeLeavesOneAndTwo) {
  WriteExtensions(*registry_, 2, {".gif", ".jpg", ".png"});
  std::vector<std::string> list = ReadExtensions(*registry_, 2);
  ASSERT_EQ(list, (std::vector<std::string>{".gif", ".jpg", ".png"}));
  list.erase(list.begin() + 1);
  WriteExtensions(*registry_, 2, list);
  EXPECT_EQ(ValueNames("HttpPics"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Value(std::string(kSettingsKey) + "\\HttpPics", "2"), ".png");
  EXPECT_EQ(ReadExtensions(*registry_, 2), (std::vector<std::string>{".gif", ".png"}));
}

// Values "1", "2" and "4" with no "3": reading stops at the first missing number, so .php is never
// returned.
TEST_F(OptionsTest, ReadingStopsAtTheFirstGap) {
  platform::RegKey k;
  ASSERT_TRUE(registry_->CreateKey(std::string(kSettingsKey) + "\\HttpPages", &k).ok());
  ASSERT_TRUE(k.SetString("1", ".htm").ok());
  ASSERT_TRUE(k.SetString("2", ".html").ok());
  ASSERT_TRUE(k.SetString("4", ".php").ok());
  EXPECT_EQ(ReadExtensions(*registry_, 1), (std::vector<std::string>{".htm", ".html"}));
}

// An empty text and an exact duplicate are refused with their own results, and a new extension is
// appended at the end.
TEST_F(OptionsTest, AddToList) {
  std::vector<std::string> list = {".htm"};
  EXPECT_EQ(AddExtension(&list, ""), AddExtensionResult::kEmpty);
  EXPECT_EQ(AddExtension(&list, ".htm"), AddExtensionResult::kDuplicate);
  EXPECT_EQ(AddExtension(&list, ".asp"), AddExtensionResult::kAdded);
  EXPECT_EQ(list, (std::vector<std::string>{".htm", ".asp"}));
}

}  // namespace
}  // namespace kestrel::console
