#include "service/config/settings.h"

#include <cstdio>
#include <string>

#include "platform/text_number.h"

namespace kestrel::service {

uint32_t AccountingPeriodFromTimer(const char* timer_text) {
  int64_t ms = int64_t{platform::AtoI(timer_text)} * 1000;
  if (ms < 1000) return kDefaultAccountingPeriodMs;
  if (ms > INT32_MAX) ms = INT32_MAX;
  return static_cast<uint32_t>(ms);
}

void LoadSettings(const platform::Registry& registry, const platform::RegKey& key, Settings* out) {
  char text[kSettingTextSize];
  // 1. The data source name.
  key.QueryString("kestrel dsn", out->dsn, sizeof out->dsn);
  // 2. The accounting period.
  text[0] = '\0';
  key.QueryString("timer", text, sizeof text);
  out->accounting_period_ms = AccountingPeriodFromTimer(text);
  // 3. Refusal while the category service is unreachable.
  text[0] = '\0';
  if (key.QueryString("BlockNoConnection", text, sizeof text).ok()) {
    out->block_no_connection = platform::AtoI(text);
  }
  // 4. The idle timeout, a 4-byte value.
  key.QueryDword("ActivityTimeOut", &out->activity_timeout_ms);
  // 5. The page filter mode.
  text[0] = '\0';
  if (key.QueryString("HttpData", text, sizeof text).ok()) {
    out->page_filter_mode = platform::AtoI(text);
  }
  // The category service (ours to configure).
  key.QueryString("CategoryHost", out->category_host, sizeof out->category_host);
  uint32_t port = 0;
  if (key.QueryDword("CategoryPort", &port).ok() && port > 0 && port < 65536) {
    out->category_port = port;
  }
  key.QueryString("CategoryCAFile", out->category_ca_file, sizeof out->category_ca_file);
  // 6. The key that holds the patterns.
  std::string pattern_key = key.path();
  if (out->page_filter_mode == 1) pattern_key += "\\HttpPages";
  if (out->page_filter_mode == 2) pattern_key += "\\HttpPics";
  // 7. Patterns "1".."49", up to the first that cannot be read.
  out->page_pattern_count = 0;
  platform::RegKey patterns;
  if (!registry.OpenKey(pattern_key, platform::RegAccess::kRead, &patterns).ok()) return;
  for (int n = 1; n <= kMaxPagePatterns; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "%d", n);
    if (!patterns.QueryString(name, out->page_patterns[n - 1], kSettingTextSize).ok()) break;
    out->page_pattern_count = n;
  }
}

bool ReadBlockNewUser(const platform::Registry& registry) {
  platform::RegKey key;
  char text[kSettingTextSize] = "0";
  if (registry.OpenKey(kSettingsKeyPath, platform::RegAccess::kRead, &key).ok()) {
    key.QueryString("BlockNewUser", text, sizeof text);
  }
  return platform::AtoI(text) == 1;
}

}  // namespace kestrel::service
