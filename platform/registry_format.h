// The registry file's text form: the registry export format.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Kestrel Company\Kestrel server]
//   "kestrel dsn"="kestrel"
//   "ActivityTimeOut"=dword:0000ea60
//
// RegistryDocument is the parsed file: keys in the order they appear, each
// with its values in order. Key paths and value names compare without regard
// to ASCII case, as registry keys do elsewhere; the spelling first written is kept.
// String values hold bytes as written (UTF-8 in practice); "\\" and "\"" are
// the only escapes. Values of other types (hex:, hex(2):, ...) are kept as raw
// text so that rewriting the file never loses them, but read as wrong type.
//
// Parsing never reads outside its input and reports the first damaged line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace kestrel::platform {

enum class RegType : uint32_t { kNone = 0, kSz = 1, kDword = 4, kRaw = 0xffff };

struct RegValue {
  std::string name;  // "" is the key's default value ("@" in the file)
  RegType type = RegType::kNone;
  std::string text;    // kSz: the string; kRaw: the text after '='
  uint32_t dword = 0;  // kDword
};

struct RegKeyData {
  std::string path;  // full path, e.g. HKEY_LOCAL_MACHINE\Software\X
  std::vector<RegValue> values;

  const RegValue* Find(std::string_view name) const;
  RegValue* Find(std::string_view name);
};

class RegistryDocument {
 public:
  // Parses the whole file. An empty text is an empty registry.
  static Status Parse(std::string_view text, RegistryDocument* out);
  std::string Serialize() const;

  RegKeyData* FindKey(std::string_view path);
  const RegKeyData* FindKey(std::string_view path) const;
  // Finds or creates the key and every missing ancestor.
  RegKeyData* CreateKey(std::string_view path);
  // Removes the key and every key below it; false when it did not exist.
  bool DeleteKeyTree(std::string_view path);
  // Names of the direct sub-keys of path (last component, as spelled).
  std::vector<std::string> SubKeyNames(std::string_view path) const;

  const std::vector<RegKeyData>& keys() const { return keys_; }

 private:
  std::vector<RegKeyData> keys_;
};

// Canonical form of a key path: separators single, no leading or trailing
// backslash. Empty when the path is empty or only separators.
std::string NormalizeKeyPath(std::string_view path);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kestrel::platform
