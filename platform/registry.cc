/*
 * Implements the file-backed registry. Registry turns a caller's key path into a full HKEY_ path
 * and runs every operation as one locked pass over the file: Load takes a shared flock, reads and
 * parses; Update takes an exclusive flock, reads, parses, edits and rewrites atomically. RegKey
 * keeps only the file path, the full key path and the access mode, and rebuilds a Registry from
 * the file on every call, so no parsed state is shared between calls. Writes through a key first
 * pass CheckWritable, and both value setters go through SetValue.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/instance.h"

namespace kestrel::platform {
namespace {

// Holds a flock on the lock file for the life of the object.
class FileLock {
 public:
  // The lock file is created if it is missing; when it cannot be opened for writing, a read-only
  // descriptor is tried instead, which flock accepts for both shared and exclusive locks.
  FileLock(const std::string& path, bool exclusive) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // flock blocks until the lock is granted and retries after a signal (EINTR); any other error
    // drops the descriptor so that ok() reports false.
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads 8 KiB chunks until read returns 0. A missing file (ENOENT) is no error and leaves out
// empty, which Parse treats as an empty registry. Any other failure returns IoError, with errno
// saved before close can change it.
Status ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::Ok();
    return Status::IoError(path + ": " + std::strerror(errno));
  }
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return Status::IoError(path + ": " + std::strerror(e));
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return Status::Ok();
}

// "hkey_users\x" counts as rooted because the first five characters are compared without regard to
// case.
bool HasHive(std::string_view path) {
  std::string norm = NormalizeKeyPath(path);
  return norm.size() >= 5 && EqualsIgnoreCase(std::string_view(norm).substr(0, 5), "HKEY_");
}

}  // namespace

Registry::Registry(std::string file_path)
    : file_path_(std::move(file_path)), lock_path_(file_path_ + ".lock") {}

Registry Registry::ForInstance() { return Registry(RegistryFilePath(InstanceRoot())); }

// "Software//X/" becomes "HKEY_LOCAL_MACHINE\Software\X", and an empty or separator-only path
// yields the hive key itself.
std::string Registry::FullPath(std::string_view path) const {
  if (HasHive(path)) return NormalizeKeyPath(path);
  std::string norm = NormalizeKeyPath(path);
  if (norm.empty()) return kLocalMachine;
  return std::string(kLocalMachine) + "\\" + norm;
}

// The shared lock covers both the read and the parse, so no Update can rename a new file in
// between. Parse errors are re-labelled Malformed with the file path; ImagePath in the service
// manager tests IsMalformed to tell a damaged file from a missing key.
Status Registry::Load(RegistryDocument* doc) const {
  FileLock lock(lock_path_, /*exclusive=*/false);
  std::string text;
  Status s = ReadWholeFile(file_path_, &text);
  if (!s.ok()) return s;
  s = RegistryDocument::Parse(text, doc);
  if (!s.ok()) return Status::Malformed(file_path_ + ": " + s.message());
  return s;
}

// The read and parse run under the exclusive lock, so the edit sees the latest file and no other
// writer can slip in before the rename. Every failure, including a non-Ok edit, returns before
// WriteFileAtomically, so the file stays untouched.
Status Registry::Update(const std::function<Status(RegistryDocument*)>& edit) const {
  FileLock lock(lock_path_, /*exclusive=*/true);
  if (!lock.ok()) return Status::IoError(lock_path_ + ": cannot lock: " + std::strerror(errno));
  std::string text;
  Status s = ReadWholeFile(file_path_, &text);
  if (!s.ok()) return s;
  RegistryDocument doc;
  s = RegistryDocument::Parse(text, &doc);
  if (!s.ok()) return Status::Malformed(file_path_ + ": " + s.message());
  s = edit(&doc);
  if (!s.ok()) return s;
  // The registry holds secrets (the site's shared key): a new file is
  // readable by its owner and group only; a rewrite keeps the mode.
  return WriteFileAtomically(file_path_, doc.Serialize(), 0640);
}

// Existence is checked only here; a key deleted later is still held by the RegKey, and its reads
// then return NotFound.
Status Registry::OpenKey(std::string_view path, RegAccess access, RegKey* out) const {
  std::string full = FullPath(path);
  RegistryDocument doc;
  Status s = Load(&doc);
  if (!s.ok()) return s;
  if (doc.FindKey(full) == nullptr) return Status::NotFound("no key " + full);
  out->file_ = file_path_;
  out->path_ = full;
  out->access_ = access;
  return Status::Ok();
}

Status Registry::CreateKey(std::string_view path, RegKey* out) const {
  std::string full = FullPath(path);
  Status s = Update([&](RegistryDocument* doc) {
    return doc->CreateKey(full) ? Status::Ok() : Status::InvalidArgument("empty key path");
  });
  if (!s.ok()) return s;
  out->file_ = file_path_;
  out->path_ = full;
  out->access_ = RegAccess::kWrite;
  return Status::Ok();
}

Status Registry::DeleteKeyTree(std::string_view path) const {
  std::string full = FullPath(path);
  return Update([&](RegistryDocument* doc) {
    return doc->DeleteKeyTree(full) ? Status::Ok() : Status::NotFound("no key " + full);
  });
}

// A fresh Registry on the stored file derives the same lock path, file_ plus ".lock", as the
// Registry that opened the key.
Registry RegKey::registry() const { return Registry(file_); }

Status RegKey::ReadValue(std::string_view name, RegValue* out) const {
  if (file_.empty()) return Status::InvalidArgument("key not open");
  RegistryDocument doc;
  Status s = registry().Load(&doc);
  if (!s.ok()) return s;
  const RegKeyData* key = doc.FindKey(path_);
  if (key == nullptr) return Status::NotFound("no key " + path_);
  const RegValue* v = key->Find(name);
  if (v == nullptr) return Status::NotFound("no value " + std::string(name));
  *out = *v;
  return Status::Ok();
}

// Needs room for the text plus its zero: "abc" needs size 4, and with size 3 the call returns
// NotFound before buf is touched.
Status RegKey::QueryString(std::string_view name, char* buf, size_t size) const {
  RegValue v;
  Status s = ReadValue(name, &v);
  if (!s.ok()) return s;
  if (v.type != RegType::kSz) return Status::WrongType(std::string(name) + " is not a string");
  if (v.text.size() + 1 > size) {
    return Status::NotFound(std::string(name) + " does not fit in " + std::to_string(size) +
                            " bytes");
  }
  std::memcpy(buf, v.text.data(), v.text.size());
  buf[v.text.size()] = '\0';
  return Status::Ok();
}

Status RegKey::QueryString(std::string_view name, std::string* out) const {
  RegValue v;
  Status s = ReadValue(name, &v);
  if (!s.ok()) return s;
  if (v.type != RegType::kSz) return Status::WrongType(std::string(name) + " is not a string");
  *out = std::move(v.text);
  return Status::Ok();
}

Status RegKey::QueryDword(std::string_view name, uint32_t* out) const {
  RegValue v;
  Status s = ReadValue(name, &v);
  if (!s.ok()) return s;
  if (v.type != RegType::kDword) return Status::WrongType(std::string(name) + " is not a dword");
  *out = v.dword;
  return Status::Ok();
}

Status RegKey::QueryType(std::string_view name, RegType* type) const {
  RegValue v;
  Status s = ReadValue(name, &v);
  if (s.ok()) *type = v.type;
  return s;
}

Status RegKey::CheckWritable() const {
  if (file_.empty()) return Status::InvalidArgument("key not open");
  if (access_ != RegAccess::kWrite) return Status::InvalidArgument(path_ + " is open for reading");
  return Status::Ok();
}

namespace {
// The lookup and the change run under one exclusive lock. A name matching an existing value in
// another case replaces that value's type and data: setting "timeout" over "TimeOut" leaves
// "TimeOut" in the file.
Status SetValue(const Registry& reg, const std::string& path, RegValue value) {
  return reg.Update([&](RegistryDocument* doc) {
    RegKeyData* key = doc->FindKey(path);
    if (key == nullptr) return Status::NotFound("no key " + path);
    if (RegValue* old = key->Find(value.name)) {
      value.name = old->name;  // keep the spelling first written
      *old = value;
    } else {
      key->values.push_back(value);
    }
    return Status::Ok();
  });
}
}  // namespace

Status RegKey::SetString(std::string_view name, std::string_view value) const {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  // Both characters are refused before any lock is taken; a newline would end the line in the
  // line-based text file.
  if (value.find('\n') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    return Status::InvalidArgument("a string value cannot hold a line end or a zero byte");
  }
  RegValue v;
  v.name.assign(name);
  v.type = RegType::kSz;
  v.text.assign(value);
  return SetValue(registry(), path_, std::move(v));
}

Status RegKey::SetDword(std::string_view name, uint32_t value) const {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  RegValue v;
  v.name.assign(name);
  v.type = RegType::kDword;
  v.dword = value;
  return SetValue(registry(), path_, std::move(v));
}

// Removes every value whose name matches without regard to case; when none matched, NotFound makes
// Update skip the write.
Status RegKey::DeleteValue(std::string_view name) const {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  return registry().Update([&](RegistryDocument* doc) {
    RegKeyData* key = doc->FindKey(path_);
    if (key == nullptr) return Status::NotFound("no key " + path_);
    size_t before = key->values.size();
    std::erase_if(key->values, [&](const RegValue& v) { return EqualsIgnoreCase(v.name, name); });
    return before == key->values.size() ? Status::NotFound("no value " + std::string(name))
                                        : Status::Ok();
  });
}

Status RegKey::ListSubKeys(std::vector<std::string>* names) const {
  if (file_.empty()) return Status::InvalidArgument("key not open");
  RegistryDocument doc;
  Status s = registry().Load(&doc);
  if (!s.ok()) return s;
  if (doc.FindKey(path_) == nullptr) return Status::NotFound("no key " + path_);
  *names = doc.SubKeyNames(path_);
  return Status::Ok();
}

Status RegKey::ListValues(std::vector<RegValue>* values) const {
  if (file_.empty()) return Status::InvalidArgument("key not open");
  RegistryDocument doc;
  Status s = registry().Load(&doc);
  if (!s.ok()) return s;
  const RegKeyData* key = doc.FindKey(path_);
  if (key == nullptr) return Status::NotFound("no key " + path_);
  *values = key->values;
  return Status::Ok();
}

// path_ already starts with HKEY_, so FullPath keeps the joined path rather than placing it under
// HKEY_LOCAL_MACHINE again.
Status RegKey::OpenSubKey(std::string_view sub, RegAccess access, RegKey* out) const {
  if (file_.empty()) return Status::InvalidArgument("key not open");
  return registry().OpenKey(path_ + "\\" + std::string(sub), access, out);
}

// Only a key opened for writing may create sub-keys, and CreateKey returns the new key with write
// access.
Status RegKey::CreateSubKey(std::string_view sub, RegKey* out) const {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  return registry().CreateKey(path_ + "\\" + std::string(sub), out);
}

}  // namespace kestrel::platform
