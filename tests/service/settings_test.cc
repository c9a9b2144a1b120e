// The settings read at start, from a real registry file.
#include "service/config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::service {
namespace {

using platform::RegAccess;
using platform::Registry;
using platform::RegKey;

// One registry string to write before loading, placed either on the settings key itself or on a
// sub-key that is created under it.
struct Value {
  std::string key;  // "" = the settings key, else a sub-key
  std::string name;
  std::string text;
};

// One row of the start-value table: the strings to write, then the period in milliseconds, the
// filter mode and the patterns that LoadSettings must produce from them.
struct Case {
  const char* title;
  std::vector<Value> values;
  uint32_t period_ms;
  int mode;
  std::vector<std::string> patterns;
};

// The timer is read in seconds and stored in milliseconds, so "1" gives 1000 and "30" gives 30000;
// " 30s" still gives 30000. A value of 0, a negative one, text with no digits, an empty string or
// no value at all each give the 10000 default.
TEST(SettingsTest, StartValuesAsOneTable) {
  // 250 characters is within the pattern limit, so this pattern must come back whole, unlike the
  // 255-character one further down.
  const std::string k250(250, 'p');
  // HttpData chooses where the numbered patterns are read from: 1 reads the HttpPages sub-key, 2
  // reads HttpPics, and 0 or 3 read the settings key itself. Numbers are taken from 1 upward and
  // the list stops at the first gap, so 1, 2 and 4 yield only two patterns. Mode 1 with no
  // HttpPages sub-key yields none.
  const Case cases[] = {
      {"timer 0", {{"", "timer", "0"}}, 10000, 0, {}},
      {"timer abc", {{"", "timer", "abc"}}, 10000, 0, {}},
      {"timer empty", {{"", "timer", ""}}, 10000, 0, {}},
      {"timer missing", {}, 10000, 0, {}},
      {"timer 1", {{"", "timer", "1"}}, 1000, 0, {}},
      {"timer 30", {{"", "timer", "30"}}, 30000, 0, {}},
      {"timer 30s", {{"", "timer", " 30s"}}, 30000, 0, {}},
      {"timer -5", {{"", "timer", "-5"}}, 10000, 0, {}},
      {"HttpData 1 with 1, 2 and 4",
       {{"", "HttpData", "1"},
        {"HttpPages", "1", "*.html"},
        {"HttpPages", "2", "*.php"},
        {"HttpPages", "4", "*.asp"},
        {"HttpPics", "1", "*.gif"}},
       10000,
       1,
       {"*.html", "*.php"}},
      {"HttpData 2 reads HttpPics",
       {{"", "HttpData", "2"}, {"HttpPages", "1", "*.html"}, {"HttpPics", "1", "*.gif"}},
       10000,
       2,
       {"*.gif"}},
      {"HttpData 3 reads the key itself",
       {{"", "HttpData", "3"}, {"", "1", "index"}, {"", "2", k250}, {"HttpPages", "1", "x"}},
       10000,
       3,
       {"index", k250}},
      {"a pattern over 254 characters ends the list",
       {{"", "HttpData", "0"}, {"", "1", "a"}, {"", "2", std::string(255, 'b')}, {"", "3", "c"}},
       10000,
       0,
       {"a"}},
      {"HttpData 1 without its sub-key", {{"", "HttpData", "1"}, {"", "1", "x"}}, 10000, 1, {}},
  };
  // Each row gets its own directory and registry file, so values written for one row never reach
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    kestrel::testing::TempDir dir;
    Registry reg(dir / "registry.reg");
    RegKey key;
    ASSERT_TRUE(reg.CreateKey(kSettingsKeyPath, &key).ok());
    for (const Value& v : c.values) {
      // Values go to the settings key unless the row names a sub-key.
      RegKey target = key;
      if (!v.key.empty()) {
        ASSERT_TRUE(key.CreateSubKey(v.key, &target).ok());
      }
      ASSERT_TRUE(target.SetString(v.name, v.text).ok());
    }
    RegKey reader;
    // Loading goes through a key opened read-only, so LoadSettings has to work without write
    // access.
    ASSERT_TRUE(reg.OpenKey(kSettingsKeyPath, RegAccess::kRead, &reader).ok());
    Settings s;
    LoadSettings(reg, reader, &s);
    EXPECT_EQ(s.accounting_period_ms, c.period_ms);
    EXPECT_EQ(s.page_filter_mode, c.mode);
    // This is an ASSERT so the loop below never indexes past a shorter list than expected.
    ASSERT_EQ(s.page_pattern_count, static_cast<int>(c.patterns.size()));
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      EXPECT_EQ(s.page_patterns[i], c.patterns[i]);
    }
  }
}

// Fifty consecutive numbered values exist, but the list is capped at kMaxPagePatterns.
TEST(SettingsTest, FiftyPatternsReadFortyNine) {
  kestrel::testing::TempDir dir;
  Registry reg(dir / "registry.reg");
  RegKey key;
  ASSERT_TRUE(reg.CreateKey(kSettingsKeyPath, &key).ok());
  ASSERT_TRUE(key.SetString("HttpData", "0").ok());
  for (int n = 1; n <= 50; ++n) ASSERT_TRUE(key.SetString(std::to_string(n), "p").ok());
  Settings s;
  LoadSettings(reg, key, &s);
  EXPECT_EQ(s.page_pattern_count, kMaxPagePatterns);
}

// The same Settings is loaded twice, so the second load must replace what the first one stored.
TEST(SettingsTest, OtherValuesAndTheirDefaults) {
  kestrel::testing::TempDir dir;
  Registry reg(dir / "registry.reg");
  RegKey key;
  ASSERT_TRUE(reg.CreateKey(kSettingsKeyPath, &key).ok());
  Settings s;
  LoadSettings(reg, key, &s);
  EXPECT_STREQ(s.dsn, "");
  EXPECT_EQ(s.block_no_connection, 0);
  EXPECT_EQ(s.activity_timeout_ms, 0u) << "a missing value reads as 0";
  EXPECT_EQ(s.EffectiveActivityTimeoutMs(), kMinActivityTimeoutMs)
      << "and the monitor uses the floor";
  EXPECT_FALSE(ReadBlockNewUser(reg));

  ASSERT_TRUE(key.SetString("kestrel dsn", "kestrel").ok());
  ASSERT_TRUE(key.SetString("BlockNoConnection", "2").ok());
  // ActivityTimeOut is written as a DWORD rather than as text.
  ASSERT_TRUE(key.SetDword("ActivityTimeOut", 60000).ok());
  LoadSettings(reg, key, &s);
  EXPECT_STREQ(s.dsn, "kestrel");
  EXPECT_EQ(s.block_no_connection, 2);
  EXPECT_EQ(s.EffectiveActivityTimeoutMs(), 60000u);

  // "BlockNewUser" counts only when it reads exactly 1, and is read each time.
  for (auto [text, expected] : {std::pair{"1", true}, {"01", true}, {"2", false}, {"yes", false}}) {
    ASSERT_TRUE(key.SetString("BlockNewUser", text).ok());
    EXPECT_EQ(ReadBlockNewUser(reg), expected) << text;
  }
}

// The port keeps any value from 1 to 65535. A missing value, 0, or 65536 falls back to 443.
TEST(SettingsTest, CategoryPortWithinItsBounds) {
  const std::pair<std::optional<uint32_t>, uint32_t> cases[] = {
      {std::nullopt, 443}, {0, 443}, {1, 1}, {8443, 8443}, {65535, 65535}, {65536, 443}};
  for (auto [value, expected] : cases) {
    kestrel::testing::TempDir dir;
    Registry reg(dir / "registry.reg");
    RegKey key;
    ASSERT_TRUE(reg.CreateKey(kSettingsKeyPath, &key).ok());
    if (value) {
      ASSERT_TRUE(key.SetDword("CategoryPort", *value).ok());
    }
    Settings s;
    LoadSettings(reg, key, &s);
    EXPECT_EQ(s.category_port, expected) << (value ? std::to_string(*value) : "missing");
  }
}

// A new Settings holds what an empty settings key loads.
TEST(SettingsTest, NewSettingsHoldTheMissingValues) {
  kestrel::testing::TempDir dir;
  Registry reg(dir / "registry.reg");
  RegKey key;
  ASSERT_TRUE(reg.CreateKey(kSettingsKeyPath, &key).ok());
  Settings fresh;
  Settings loaded;
  // Seeding stale values shows that loading an empty key overwrites these fields instead of
  // leaving what was there before.
  std::snprintf(loaded.dsn, sizeof loaded.dsn, "stale");
  loaded.category_port = 1;
  LoadSettings(reg, key, &loaded);
  EXPECT_STREQ(fresh.dsn, loaded.dsn);
  EXPECT_EQ(fresh.accounting_period_ms, 10000u);
  EXPECT_EQ(fresh.accounting_period_ms, loaded.accounting_period_ms);
  EXPECT_EQ(fresh.block_no_connection, loaded.block_no_connection);
  EXPECT_EQ(fresh.activity_timeout_ms, loaded.activity_timeout_ms);
  EXPECT_EQ(fresh.page_filter_mode, loaded.page_filter_mode);
  EXPECT_EQ(fresh.page_pattern_count, loaded.page_pattern_count);
  EXPECT_STREQ(fresh.category_host, loaded.category_host);
  EXPECT_EQ(fresh.category_port, 443u);
  EXPECT_EQ(fresh.category_port, loaded.category_port);
  EXPECT_STREQ(fresh.category_ca_file, loaded.category_ca_file);
}

// What the table promises of itself: unique names, a store for every value
// read at start, and a new installation's values inside their bounds (they
// load as written).
TEST(SettingsTest, TableRowsAreConsistent) {
  for (const SettingRow& row : kSettingRows) {
    SCOPED_TRACE(row.name);
    int same_name = 0;
    for (const SettingRow& other : kSettingRows) {
      // Comparing every row with every row, including itself, so a unique name counts exactly 1.
      same_name += std::string_view(other.name) == row.name;
    }
    EXPECT_EQ(same_name, 1);
    // Text lists are exempt from needing a store.
    if (row.read == SettingRead::kAtStart && row.type != SettingType::kTextList) {
      EXPECT_NE(row.store, nullptr);
    }
    EXPECT_NE(row.if_missing, nullptr);
    if (row.install == InstallValue::kFixed) {
      ASSERT_NE(row.installed, nullptr);
      // The installed text goes through the same parsing as a registry value. A number must equal
      // that text in base 10 times the row's scale, and a text must come back unchanged and within
      // the row's max length.
      SettingValue v = ApplySettingRow(row, row.installed);
      if (row.type == SettingType::kNumberText || row.type == SettingType::kDword) {
        EXPECT_EQ(v.number, std::strtoll(row.installed, nullptr, 10) * row.scale);
      } else {
        EXPECT_STREQ(v.text, row.installed);
        EXPECT_LE(static_cast<int64_t>(std::strlen(row.installed)), row.max);
      }
    }
  }
  EXPECT_EQ(kMinActivityTimeoutMs, 1000u);
  // 2147484 seconds is 2147484000 ms, which is above INT32_MAX (2147483647), so the period is
  // clamped to INT32_MAX.
  EXPECT_EQ(AccountingPeriodFromTimer("2147484"), static_cast<uint32_t>(INT32_MAX));
}

}  // namespace
}  // namespace kestrel::service
