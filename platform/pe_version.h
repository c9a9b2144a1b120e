// Strings of the version resource of a Windows executable (a PE file), read
// the way the accounting cycle names a newly found program: for each
// language and code page listed under "\VarFileInfo\Translation", in order,
// the value found at "\StringFileInfo\<lang><codepage>\<name>".
//
// The reader takes untrusted bytes: every offset and length is checked before
// it is used, the resource tree is walked to a fixed depth, and any file that
// is not a PE file, or is damaged anywhere on the way, yields no strings.
// Strings are converted from UTF-16 to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

struct VersionString {
  uint16_t language = 0;
  uint16_t code_page = 0;
  std::string text;
};

// The value named `name` for every translation of the file's version
// resource that has it, in the order of the translation list.
std::vector<VersionString> ReadVersionStrings(std::span<const uint8_t> file, std::string_view name);
std::vector<VersionString> ReadFileDescriptions(std::span<const uint8_t> file);

// The same for a file on disk; none for a file that cannot be read, is not a
// regular file, or is larger than kMaxVersionFileSize.
inline constexpr size_t kMaxVersionFileSize = 256u << 20;
std::vector<VersionString> ReadFileDescriptionsFromPath(const std::string& path);

}  // namespace kestrel::platform
