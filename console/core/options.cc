/*
 * Reads and writes the service's blocking options and HTTP logging mode as string values under the
 * settings key. The two extension lists are kept in subkeys whose values are named "1", "2", and
 * so on. Failures to open or write are not reported; reads return defaults or what was read before
 * the failure.
 */
#include "console/core/options.h"

#include <algorithm>
#include <string_view>

#include "console/core/console_settings.h"
#include "platform/text_number.h"

namespace kestrel::console {
namespace {

// Values are read into a buffer of 255 bytes; a longer one reads as missing.
constexpr size_t kValueBuffer = 256;
// A list entry is written as at most 254 characters.
constexpr size_t kMaxEntry = kValueBuffer - 2;

// A missing value, or one too long for the buffer, reads as 0.
int ReadNumber(const platform::RegKey& key, const char* name) {
  char buf[kValueBuffer] = {};
  if (!key.QueryString(name, buf, sizeof buf).ok()) return 0;
  return platform::AtoI(buf);
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

ServiceOptions ReadServiceOptions(const platform::Registry& registry) {
  ServiceOptions o;
  platform::RegKey key;
  if (!registry.OpenKey(kSettingsKey, platform::RegAccess::kRead, &key).ok()) return o;
  // Only a value that reads as exactly 1 turns an option on.
  o.block_new_user = ReadNumber(key, "BlockNewUser") == 1;
  o.block_service_fail = ReadNumber(key, "BlockServiceFail") == 1;
  o.block_no_connection = ReadNumber(key, "BlockNoConnection") == 1;
  o.http_data = ReadNumber(key, "HttpData");
  return o;
}

void WriteServiceOptions(const platform::Registry& registry, const ServiceOptions& o) {
  platform::RegKey key;
  if (!registry.OpenKey(kSettingsKey, platform::RegAccess::kWrite, &key).ok()) return;
  std::string mode;
  // A mode outside kLogSelectedExtensions to kLogAll is written as an empty string.
  if (o.http_data >= kLogSelectedExtensions && o.http_data <= kLogAll) {
    mode = std::to_string(o.http_data);
  }
  // Failures are not reported: the dialog has nothing to offer for them.
  (void)key.SetString("HttpData", mode);
  (void)key.SetString("BlockNewUser", Flag(o.block_new_user));
  (void)key.SetString("BlockServiceFail", Flag(o.block_service_fail));
  (void)key.SetString("BlockNoConnection", Flag(o.block_no_connection));
}

// List 1 is pages and list 2 is pictures. Any other number gives null, and callers then return
// without touching the registry.
const char* ExtensionListKey(int list) {
  if (list == 1) return "HttpPages";
  if (list == 2) return "HttpPics";
  return nullptr;
}

std::vector<std::string> ReadExtensions(const platform::Registry& registry, int list) {
  std::vector<std::string> out;
  const char* sub = ExtensionListKey(list);
  if (sub == nullptr) return out;
  platform::RegKey key;
  if (!registry.OpenKey(std::string(kSettingsKey) + "\\" + sub, platform::RegAccess::kRead, &key)
           .ok()) {
    return out;
  }
  for (int i = 1; i <= kMaxExtensions; ++i) {
    char buf[kValueBuffer] = {};
    // Reading stops at the first missing number, so entries after a gap are not returned.
    if (!key.QueryString(std::to_string(i), buf, sizeof buf).ok()) break;
    out.emplace_back(buf);
  }
  return out;
}

void WriteExtensions(const platform::Registry& registry, int list,
                     const std::vector<std::string>& extensions) {
  const char* sub = ExtensionListKey(list);
  if (sub == nullptr) return;
  platform::RegKey key;
  if (!registry.CreateKey(std::string(kSettingsKey) + "\\" + sub, &key).ok()) return;
  for (int i = 1; i <= kMaxExtensions; ++i) {
    // Old values are deleted from "1" up to the first that cannot be deleted. This way a shorter
    // new list leaves no old tail behind for a later read to pick up.
    if (!key.DeleteValue(std::to_string(i)).ok()) break;
  }
  // Entries past kMaxExtensions are dropped. Each entry is cut to 254 characters so it reads back
  // within the 256-byte buffer.
  size_t n = std::min(extensions.size(), static_cast<size_t>(kMaxExtensions));
  for (size_t i = 0; i < n; ++i) {
    std::string_view entry = extensions[i];
    (void)key.SetString(std::to_string(i + 1), entry.substr(0, kMaxEntry));
  }
}

AddExtensionResult AddExtension(std::vector<std::string>* list, const std::string& extension) {
  if (extension.empty()) return AddExtensionResult::kEmpty;
  // Matching is exact and case-sensitive. The list's length is not limited here; WriteExtensions
  // drops the surplus.
  if (std::find(list->begin(), list->end(), extension) != list->end()) {
    return AddExtensionResult::kDuplicate;
  }
  list->push_back(extension);
  return AddExtensionResult::kAdded;
}

}  // namespace kestrel::console
