// The registry store: keys holding REG_SZ and REG_DWORD values, kept in one
// text file per instance root (see registry_format.h for its form).
//
// Every operation works on the file as it is at that moment: a read takes a
// shared lock and parses the file, a write takes an exclusive lock, parses,
// changes, and replaces the file atomically (temporary file, fsync, rename,
// fsync of the directory), so readers never see a half-written file and a
// crash leaves either the old or the new file. The lock is a separate file
// beside the registry file because rename replaces the data file's inode.
// A damaged file is reported with its line by every operation and is never
// overwritten.
//
// Thread safety: Registry and RegKey objects may be used from several threads;
// they hold no state that changes after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_format.h"
#include "platform/status.h"

namespace kestrel::platform {

inline constexpr const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

enum class RegAccess { kRead, kWrite };

class Registry;

// An open key. Holds the file and the key's full path, not a snapshot of its
// values, so every read sees the file as it is now.
class RegKey {
 public:
  RegKey() = default;
  bool valid() const { return !file_.empty(); }
  const std::string& path() const { return path_; }

  // Reads a string into buf of size bytes. A value that does not fit with its
  // terminating zero reads as missing (kNotFound), leaving buf untouched.
  Status QueryString(std::string_view name, char* buf, size_t size) const;
  Status QueryString(std::string_view name, std::string* out) const;
  Status QueryDword(std::string_view name, uint32_t* out) const;
  Status QueryType(std::string_view name, RegType* type) const;

  Status SetString(std::string_view name, std::string_view value) const;
  Status SetDword(std::string_view name, uint32_t value) const;
  Status DeleteValue(std::string_view name) const;

  Status ListSubKeys(std::vector<std::string>* names) const;
  Status ListValues(std::vector<RegValue>* values) const;
  Status OpenSubKey(std::string_view sub, RegAccess access, RegKey* out) const;
  Status CreateSubKey(std::string_view sub, RegKey* out) const;

 private:
  friend class Registry;
  Status CheckWritable() const;
  Status ReadValue(std::string_view name, RegValue* out) const;
  Registry registry() const;
  std::string file_;  // the registry file; a key outlives the Registry it came from
  std::string path_;
  RegAccess access_ = RegAccess::kRead;
};

class Registry {
 public:
  explicit Registry(std::string file_path);
  // The registry of the instance root named by KESTREL_HOME.
  static Registry ForInstance();

  const std::string& file_path() const { return file_path_; }

  // Paths are relative to HKEY_LOCAL_MACHINE unless they start with a hive
  // name; case does not matter and trailing separators are ignored.
  Status OpenKey(std::string_view path, RegAccess access, RegKey* out) const;
  Status CreateKey(std::string_view path, RegKey* out) const;
  Status DeleteKeyTree(std::string_view path) const;

  // Reads the whole document under a shared lock. A missing file is empty.
  Status Load(RegistryDocument* doc) const;
  // Runs edit on the document under the exclusive lock and writes the result
  // back atomically when edit returns Ok. A damaged file is left alone.
  Status Update(const std::function<Status(RegistryDocument*)>& edit) const;

 private:
  friend class RegKey;
  std::string FullPath(std::string_view path) const;

  std::string file_path_;
  std::string lock_path_;
};

}  // namespace kestrel::platform
