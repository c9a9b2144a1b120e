// The service's settings: the values of the settings key, described by one
// table, kSettingRows. For each value a row gives its name, registry type,
// when the service reads it, the value it uses when the value is missing,
// the value a new installation gets, its bounds and where the start-time
// loader keeps it. LoadSettings and the provisioning of a new instance root
// both work from the table alone; nothing else names a setting's default.
//
// Most values are read once at start (LoadSettings); "BlockNewUser" and
// "path" are read again each time they are used, so a change to them takes
// effect at once. A few values are kept for the console and not read here.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/registry.h"

namespace kestrel::service {

// The settings key under HKEY_LOCAL_MACHINE.
inline constexpr char kSettingsKeyPath[] = "Software\\Kestrel Company\\Kestrel server\\";

inline constexpr int kMaxPagePatterns = 49;
inline constexpr int kSettingTextSize = 255;  // string values: at most 254 characters

// The start-time values, as the engine keeps them. A new object holds what
// the table gives for missing values.
struct Settings {
  Settings();

  char dsn[kSettingTextSize] = {};
  uint32_t accounting_period_ms = 0;
  int32_t block_no_connection = 0;
  uint32_t activity_timeout_ms = 0;  // as read; the monitor uses EffectiveActivityTimeoutMs
  int32_t page_filter_mode = 0;      // "HttpData"
  char page_patterns[kMaxPagePatterns][kSettingTextSize] = {};
  int page_pattern_count = 0;
  char category_host[kSettingTextSize] = {};
  uint32_t category_port = 0;
  char category_ca_file[kSettingTextSize] = {};
  // The site's own database login (empty: the built-in one) and the name
  // this computer registers under in `servers` (empty: the host name).
  char database_login[kSettingTextSize] = {};
  char database_password[kSettingTextSize] = {};
  char computer_name[kSettingTextSize] = {};

  // The activity monitor's interval: the value read, at least the floor of
  // the "ActivityTimeOut" row.
  uint32_t EffectiveActivityTimeoutMs() const;
};

enum class SettingType {
  kText,        // REG_SZ
  kNumberText,  // REG_SZ holding a decimal number, read as atoi reads it
  kDword,       // REG_DWORD
  kTextList,    // REG_SZ values "1", "2", ... in the key that "HttpData" chooses
};

enum class SettingRead {
  kAtStart,             // by LoadSettings
  kAtEachRegistration,  // by the accounting cycle, for each new program
  kAtEachLogLine,       // by AppendLogLine
  kByTheConsoleOnly,    // written by the console; the service does not read it
};

// What a number outside its bounds becomes.
enum class OutOfBounds {
  kClamp,       // the nearer bound
  kFallback,    // the row's fallback
  kFloorAtUse,  // kept as read; where it is used, the lower bound applies
};

// What a new installation writes.
enum class InstallValue {
  kNothing,         // nothing (the value is missing until someone sets it)
  kFixed,           // the row's `installed` text
  kDataSourceName,  // the data source that provisioning configures
  kLogDirectory,    // <instance root>/log/
};

// A number or a text, after its bounds.
struct SettingValue {
  int64_t number = 0;
  const char* text = "";
};

struct SettingRow {
  const char* name;
  SettingType type;
  SettingRead read;
  // The value used when it is missing, in the registry's form (a dword as
  // decimal text); it goes through the bounds like a value read.
  const char* if_missing;
  InstallValue install = InstallValue::kNothing;
  const char* installed = nullptr;  // with InstallValue::kFixed, in the registry's form
  // Numbers: bounds of the value as used (after scale). Texts and the list:
  // max is the length in characters; a longer value counts as missing.
  int64_t min = 0;
  int64_t max = 0;
  int64_t scale = 1;  // numbers: the value used is the number read times scale
  OutOfBounds below = OutOfBounds::kClamp;
  OutOfBounds above = OutOfBounds::kClamp;
  int64_t fallback = 0;
  // Where LoadSettings keeps the value (rows read at start).
  void (*store)(Settings* s, const SettingValue& v) = nullptr;
  const char* meaning = "";
};

namespace settings_detail {
template <size_t N>
void CopyText(char (&to)[N], const char* from) {
  size_t i = 0;
  for (; i + 1 < N && from[i] != '\0'; ++i) to[i] = from[i];
  to[i] = '\0';
}
}  // namespace settings_detail

// Store functions for the table: a number or a text into a field.
template <auto kField>
void StoreNumber(Settings* s, const SettingValue& v) {
  s->*kField = static_cast<std::remove_reference_t<decltype(s->*kField)>>(v.number);
}
template <auto kField>
void StoreText(Settings* s, const SettingValue& v) {
  settings_detail::CopyText(s->*kField, v.text);
}

inline constexpr int64_t kInt32Max = INT32_MAX;
inline constexpr int64_t kInt32Min = INT32_MIN;
inline constexpr int64_t kDwordMax = UINT32_MAX;
inline constexpr int64_t kTextMax = kSettingTextSize - 1;

// Read in this order at start: "HttpData" comes before the list it selects.
inline constexpr SettingRow kSettingRows[] = {
    {.name = "kestrel dsn",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .install = InstallValue::kDataSourceName,
     .max = kTextMax,
     .store = StoreText<&Settings::dsn>,
     .meaning = "ODBC data source of the local database"},
    {.name = "timer",
     .type = SettingType::kNumberText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .install = InstallValue::kFixed,
     .installed = "60",
     .min = 1000,
     .max = kInt32Max,
     .scale = 1000,
     .below = OutOfBounds::kFallback,
     .fallback = 10000,
     .store = StoreNumber<&Settings::accounting_period_ms>,
     .meaning = "accounting period in seconds (kept in ms); below 1 s it is 10 s"},
    {.name = "BlockNoConnection",
     .type = SettingType::kNumberText,
     .read = SettingRead::kAtStart,
     .if_missing = "0",
     .install = InstallValue::kFixed,
     .installed = "0",
     .min = kInt32Min,
     .max = kInt32Max,
     .store = StoreNumber<&Settings::block_no_connection>,
     .meaning = "nonzero: refuse transfers (669) while the category service is unreachable"},
    {.name = "ActivityTimeOut",
     .type = SettingType::kDword,
     .read = SettingRead::kAtStart,
     .if_missing = "0",
     .install = InstallValue::kFixed,
     .installed = "60000",
     .min = 1000,
     .max = kDwordMax,
     .below = OutOfBounds::kFloorAtUse,
     .store = StoreNumber<&Settings::activity_timeout_ms>,
     .meaning = "idle timeout and sweep interval of the activity monitor, ms; below the floor "
                "the sweep would run without pause and find every user idle"},
    {.name = "HttpData",
     .type = SettingType::kNumberText,
     .read = SettingRead::kAtStart,
     .if_missing = "0",
     .install = InstallValue::kFixed,
     .installed = "0",
     .min = kInt32Min,
     .max = kInt32Max,
     .store = StoreNumber<&Settings::page_filter_mode>,
     .meaning = "page filter mode; the patterns are in HttpPages for 1, HttpPics for 2, "
                "else in the key itself"},
    {.name = "1..49",
     .type = SettingType::kTextList,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .meaning = "page filter patterns \"1\" to \"49\", up to the first that cannot be read"},
    {.name = "CategoryHost",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .store = StoreText<&Settings::category_host>,
     .meaning = "host name of the category service (HTTPS)"},
    {.name = "CategoryPort",
     .type = SettingType::kDword,
     .read = SettingRead::kAtStart,
     .if_missing = "443",
     .min = 1,
     .max = 65535,
     .below = OutOfBounds::kFallback,
     .above = OutOfBounds::kFallback,
     .fallback = 443,
     .store = StoreNumber<&Settings::category_port>,
     .meaning = "port of the category service"},
    {.name = "CategoryCAFile",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .store = StoreText<&Settings::category_ca_file>,
     .meaning = "a CA certificate file trusted besides the system's store"},
    {.name = "DatabaseLogin",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .store = StoreText<&Settings::database_login>,
     .meaning = "the site's own database role (kestrel-init makes it for PostgreSQL); the "
                "console reads it too; missing: the built-in login"},
    {.name = "DatabasePassword",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .store = StoreText<&Settings::database_password>,
     .meaning = "the password of DatabaseLogin, made at random by kestrel-init; never logged"},
    {.name = "ComputerName",
     .type = SettingType::kText,
     .read = SettingRead::kAtStart,
     .if_missing = "",
     .max = kTextMax,
     .store = StoreText<&Settings::computer_name>,
     .meaning = "the name this computer registers under in `servers`, by which the consoles of "
                "the other computers reach it over TCP; the console reads it too; missing: the "
                "host name"},
    {.name = "BlockNewUser",
     .type = SettingType::kNumberText,
     .read = SettingRead::kAtEachRegistration,
     .if_missing = "0",
     .install = InstallValue::kFixed,
     .installed = "0",
     .min = kInt32Min,
     .max = kInt32Max,
     .meaning = "exactly 1: block a newly registered program (reason 666)"},
    {.name = "path",
     .type = SettingType::kText,
     .read = SettingRead::kAtEachLogLine,
     .if_missing = "",
     .install = InstallValue::kLogDirectory,
     .max = kTextMax,
     .meaning = "prefix of the log files' paths (ends with a separator)"},
    {.name = "BlockServiceFail",
     .type = SettingType::kNumberText,
     .read = SettingRead::kByTheConsoleOnly,
     .if_missing = "0",
     .install = InstallValue::kFixed,
     .installed = "0",
     .min = kInt32Min,
     .max = kInt32Max,
     .meaning = "the console's option \"errors in system module, for all\""},
    {.name = "lang",
     .type = SettingType::kText,
     .read = SettingRead::kByTheConsoleOnly,
     .if_missing = "",
     .install = InstallValue::kFixed,
     .installed = "ENG",
     .max = kTextMax,
     .meaning = "the console's language: RUS or ENG"},
    {.name = "version",
     .type = SettingType::kText,
     .read = SettingRead::kByTheConsoleOnly,
     .if_missing = "1",
     .install = InstallValue::kFixed,
     .installed = "1",
     .max = kTextMax,
     .meaning = "number of the installed update"},
};

// The row of a value; a name not in the table stops compilation when used in
// a constant expression.
constexpr const SettingRow& SettingRowNamed(std::string_view name) {
  for (const SettingRow& row : kSettingRows) {
    if (std::string_view(row.name) == name) return row;
  }
  throw "no such setting";
}

inline constexpr uint32_t kMinActivityTimeoutMs =
    static_cast<uint32_t>(SettingRowNamed("ActivityTimeOut").min);

inline uint32_t Settings::EffectiveActivityTimeoutMs() const {
  return activity_timeout_ms < kMinActivityTimeoutMs ? kMinActivityTimeoutMs : activity_timeout_ms;
}

// The value a row gives for a registry text: atoi (or a dword's number) times
// scale, then the bounds; a missing value (null) reads as the row's
// if_missing. Texts come back unchanged.
SettingValue ApplySettingRow(const SettingRow& row, const char* text);
SettingValue ApplySettingRow(const SettingRow& row, uint32_t dword);

// The accounting period for a "timer" text: 1000 × atoi(text) ms, or 10000 ms
// when that is below 1000 (also for a missing value).
uint32_t AccountingPeriodFromTimer(const char* timer_text);

// Reads the start-time settings from the open settings key (InitEngine does
// this after it has opened the key): every row read at start, in the table's order. Missing values
// take the table's if_missing.
void LoadSettings(const platform::Registry& registry, const platform::RegKey& key, Settings* out);

// "BlockNewUser" read now; true when it reads exactly 1.
bool ReadBlockNewUser(const platform::Registry& registry);

// A text value of the settings key read now into buf (kSettingTextSize
// bytes); the row's if_missing when it cannot be read.
void ReadSettingText(const platform::Registry& registry, const SettingRow& row,
                     char (&buf)[kSettingTextSize]);

}  // namespace kestrel::service
