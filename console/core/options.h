// The service's blocking and journal options in its settings key, as the
// "Options" dialog edits them, and the two file extension lists ("HttpPages"
// for "HttpData" 1, "HttpPics" for 2) as the "File extensions list" dialog
// edits them. Every value is REG_SZ read with a decimal conversion; a value
// that is missing or cannot be read is 0. The service reads them only when
// it starts, so saving the options restarts it (the caller does).
//
// A list is kept as values "1", "2", ... without gaps, at most 49.
//
// Thread safety: plain functions over the registry file, which locks itself.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace kestrel::console {

inline constexpr int kMaxExtensions = 49;

// "HttpData": which accesses the journal keeps.
inline constexpr int kLogSelectedExtensions = 1;
inline constexpr int kLogExceptExtensions = 2;
inline constexpr int kLogAll = 3;

struct ServiceOptions {
  bool block_new_user = false;       // "BlockNewUser"
  bool block_service_fail = false;   // "BlockServiceFail"
  bool block_no_connection = false;  // "BlockNoConnection"
  int http_data = 0;                 // "HttpData"; 0 when missing (no mode chosen)
};

ServiceOptions ReadServiceOptions(const platform::Registry& registry);
// Writes the four values; "HttpData" 0 is written as an empty text.
void WriteServiceOptions(const platform::Registry& registry, const ServiceOptions& options);

// The subkey of a list: 1 "HttpPages", 2 "HttpPics"; null for another.
const char* ExtensionListKey(int list);

// The list's values "1", "2", ... in order, up to the first missing one or
// "49".
std::vector<std::string> ReadExtensions(const platform::Registry& registry, int list);
// Deletes the values "1", "2", ... up to the first that is missing, then
// writes the first 49 entries as "1", "2", ....
void WriteExtensions(const platform::Registry& registry, int list,
                     const std::vector<std::string>& extensions);

enum class AddExtensionResult { kAdded, kEmpty, kDuplicate };
// "Add to list": refuses an empty text and one already listed.
AddExtensionResult AddExtension(std::vector<std::string>* list, const std::string& extension);

}  // namespace kestrel::console
