// The service's settings: values of the settings key read once at start,
// plus the two ("BlockNewUser", "path") read again each time they are used.
// Every value is one row of kSettingRows: name, registry type, default, and
// when it is read. LoadSettings applies the rows read at start.
#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace kestrel::service {

// The settings key under HKEY_LOCAL_MACHINE.
inline constexpr char kSettingsKeyPath[] = "Software\\Kestrel Company\\Kestrel server\\";

inline constexpr int kMaxPagePatterns = 49;
inline constexpr int kSettingTextSize = 255;  // string values: at most 254 characters
inline constexpr uint32_t kDefaultAccountingPeriodMs = 10000;
// Below this the activity monitor would sweep without pause and count every
// user idle at each sweep; a smaller or missing value uses it.
inline constexpr uint32_t kMinActivityTimeoutMs = 1000;

enum class SettingType { kText, kNumberText, kDword };
enum class SettingRead { kAtStart, kAtEachRegistration, kAtEachLogLine };

struct SettingRow {
  const char* name;
  SettingType type;
  const char* default_value;
  SettingRead read;
  const char* meaning;
};

inline constexpr SettingRow kSettingRows[] = {
    {"kestrel dsn", SettingType::kText, "", SettingRead::kAtStart,
     "ODBC data source of the local database"},
    {"timer", SettingType::kNumberText, "", SettingRead::kAtStart,
     "accounting period in seconds; below 1 s it is 10 s"},
    {"BlockNoConnection", SettingType::kNumberText, "0", SettingRead::kAtStart,
     "refuse transfers (669) while the category service is unreachable"},
    {"ActivityTimeOut", SettingType::kDword, "0", SettingRead::kAtStart,
     "idle timeout and sweep interval of the activity monitor, ms"},
    {"HttpData", SettingType::kNumberText, "0", SettingRead::kAtStart,
     "page filter mode; 1 = patterns in HttpPages, 2 = HttpPics, else the key itself"},
    {"BlockNewUser", SettingType::kNumberText, "0", SettingRead::kAtEachRegistration,
     "1 = block a newly registered program (reason 666)"},
    {"path", SettingType::kText, "", SettingRead::kAtEachLogLine, "prefix of the log files' paths"},
    {"CategoryHost", SettingType::kText, "", SettingRead::kAtStart,
     "host name of the category service (HTTPS)"},
    {"CategoryPort", SettingType::kDword, "443", SettingRead::kAtStart,
     "port of the category service"},
    {"CategoryCAFile", SettingType::kText, "", SettingRead::kAtStart,
     "a CA certificate file trusted besides the system's store"},
};

struct Settings {
  char dsn[kSettingTextSize] = {};
  uint32_t accounting_period_ms = kDefaultAccountingPeriodMs;
  int32_t block_no_connection = 0;
  uint32_t activity_timeout_ms = 0;  // as read
  int32_t page_filter_mode = 0;      // "HttpData"
  char page_patterns[kMaxPagePatterns][kSettingTextSize] = {};
  int page_pattern_count = 0;
  char category_host[kSettingTextSize] = {};
  uint32_t category_port = 443;
  char category_ca_file[kSettingTextSize] = {};

  // The activity monitor's interval: the value read, at least the floor.
  uint32_t EffectiveActivityTimeoutMs() const {
    return activity_timeout_ms < kMinActivityTimeoutMs ? kMinActivityTimeoutMs
                                                       : activity_timeout_ms;
  }
};

// The accounting period for a "timer" text: 1000 × atoi(text) ms, or 10000 ms
// when that is below 1000 (also for a missing value).
uint32_t AccountingPeriodFromTimer(const char* timer_text);

// Reads the start-time settings from the open settings key (step 3 of
// InitEngine). Missing values keep their defaults.
void LoadSettings(const platform::Registry& registry, const platform::RegKey& key, Settings* out);

// "BlockNewUser" read now; true when it reads exactly 1.
bool ReadBlockNewUser(const platform::Registry& registry);

}  // namespace kestrel::service
