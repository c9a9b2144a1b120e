#include "service/config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text_number.h"

namespace kestrel::service {
namespace {

SettingValue ApplyBounds(const SettingRow& row, int64_t number) {
  int64_t v = number * row.scale;
  auto outside = [&](OutOfBounds rule, int64_t bound) {
    switch (rule) {
      case OutOfBounds::kClamp:
        return bound;
      case OutOfBounds::kFallback:
        return row.fallback;
      case OutOfBounds::kFloorAtUse:
        return v;
    }
    return v;
  };
  if (v < row.min) v = outside(row.below, row.min);
  if (v > row.max) v = outside(row.above, row.max);
  return SettingValue{v, ""};
}

// The buffer a text is read into: a text row's length bound and its end, or
// the whole text size for a number held as text.
size_t TextCapacity(const SettingRow& row) {
  if (row.type == SettingType::kText || row.type == SettingType::kTextList) {
    return static_cast<size_t>(row.max + 1);
  }
  return kSettingTextSize;
}

// A dword value's decimal text (if_missing of a dword row).
uint32_t DwordFromText(const char* text) {
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

SettingValue ApplySettingRow(const SettingRow& row, const char* text) {
  if (text == nullptr) text = row.if_missing;
  switch (row.type) {
    case SettingType::kNumberText:
      return ApplyBounds(row, platform::AtoI(text));
    case SettingType::kDword:
      return ApplyBounds(row, DwordFromText(text));
    case SettingType::kText:
    case SettingType::kTextList:
      break;
  }
  return SettingValue{0, text};
}

SettingValue ApplySettingRow(const SettingRow& row, uint32_t dword) {
  return ApplyBounds(row, dword);
}

Settings::Settings() {
  for (const SettingRow& row : kSettingRows) {
    if (row.read == SettingRead::kAtStart && row.store != nullptr) {
      row.store(this, ApplySettingRow(row, nullptr));
    }
  }
}

uint32_t AccountingPeriodFromTimer(const char* timer_text) {
  return static_cast<uint32_t>(ApplySettingRow(SettingRowNamed("timer"), timer_text).number);
}

void LoadSettings(const platform::Registry& registry, const platform::RegKey& key, Settings* out) {
  for (const SettingRow& row : kSettingRows) {
    if (row.read != SettingRead::kAtStart) continue;
    if (row.type == SettingType::kTextList) {
      // The key that holds the patterns, chosen by "HttpData" (read before).
      std::string pattern_key = key.path();
      if (out->page_filter_mode == 1) pattern_key += "\\HttpPages";
      if (out->page_filter_mode == 2) pattern_key += "\\HttpPics";
      // Patterns "1".."49", up to the first that cannot be read.
      out->page_pattern_count = 0;
      platform::RegKey patterns;
      if (!registry.OpenKey(pattern_key, platform::RegAccess::kRead, &patterns).ok()) continue;
      for (int n = 1; n <= kMaxPagePatterns; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "%d", n);
        if (!patterns.QueryString(name, out->page_patterns[n - 1], TextCapacity(row)).ok()) break;
        out->page_pattern_count = n;
      }
      continue;
    }
    // A value that cannot be read (missing, of another type, or longer than
    // the row's bound) counts as missing.
    SettingValue v;
    char text[kSettingTextSize];  // v.text may point here until the store
    if (row.type == SettingType::kDword) {
      uint32_t number = 0;
      v = key.QueryDword(row.name, &number).ok() ? ApplySettingRow(row, number)
                                                 : ApplySettingRow(row, nullptr);
    } else {
      bool read = key.QueryString(row.name, text, TextCapacity(row)).ok();
      v = ApplySettingRow(row, read ? text : nullptr);
    }
    row.store(out, v);
  }
}

void ReadSettingText(const platform::Registry& registry, const SettingRow& row,
                     char (&buf)[kSettingTextSize]) {
  platform::RegKey key;
  if (!registry.OpenKey(kSettingsKeyPath, platform::RegAccess::kRead, &key).ok() ||
      !key.QueryString(row.name, buf, TextCapacity(row)).ok()) {
    settings_detail::CopyText(buf, row.if_missing);
  }
}

bool ReadBlockNewUser(const platform::Registry& registry) {
  char text[kSettingTextSize];
  const SettingRow& row = SettingRowNamed("BlockNewUser");
  ReadSettingText(registry, row, text);
  return ApplySettingRow(row, text).number == 1;
}

}  // namespace kestrel::service
