/*
 * Brings an instance's registry file to a new installation's values. WriteRegistryDefaults first
 * asks Inspect what the file holds; a damaged file stops the run unless force_registry, which
 * renames it aside under a time-stamped name. One Update callback then fills the settings key from
 * the settings table rows, through InstalledValue, and fills the call class key. It adds missing
 * values and replaces only those the options name. The shared key is made only when the class key
 * lacks one, and the report says whether it was made or kept.
 */
#include "provision/registry_defaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/com/endpoint_config.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "provision/random_hex.h"
#include "service/com/identities.h"
#include "service/config/settings.h"
#include "service/service_main.h"

namespace kestrel::provision {
namespace {

using platform::RegType;
using platform::RegValue;
using service::InstallValue;
using service::SettingRow;
using service::SettingType;

// Random bytes of the site's shared key for callers over TCP (kept as hex).
constexpr size_t kSharedKeyBytes = 32;

// The value a new installation writes for a row, or false when it writes
// none.
bool InstalledValue(const Options& o, const SettingRow& row, RegValue* v) {
  // Name and type are set even when the row writes nothing; a DWORD row stays DWORD, every other
  // type becomes a string.
  v->name = row.name;
  v->type = row.type == SettingType::kDword ? RegType::kDword : RegType::kSz;
  switch (row.install) {
    case InstallValue::kNothing:
      return false;
    case InstallValue::kDataSourceName:
      if (!o.set_registry_dsn) return false;
      v->text = o.dsn;
      return true;
    case InstallValue::kLogDirectory:
      v->text = platform::LogDir(o.root) + "/";
      return true;
    case InstallValue::kFixed:
      if (v->type == RegType::kDword) {
        // The fixed text is read as a decimal number: "300" gives 300, and text without leading
        // digits gives 0.
        v->dword = static_cast<uint32_t>(std::strtoul(row.installed, nullptr, 10));
      } else {
        v->text = row.installed;
      }
      return true;
  }
  return false;
}

// What the registry file holds before provisioning touches it.
enum class FileState { kAbsent, kReadable, kDamaged };

FileState Inspect(const platform::Registry& reg, std::string* why) {
  struct stat st;
  if (stat(reg.file_path().c_str(), &st) != 0) return FileState::kAbsent;
  platform::RegistryDocument doc;
  platform::Status s = reg.Load(&doc);
  if (s.IsMalformed()) {
    *why = s.message();
    return FileState::kDamaged;
  }
  if (!s.ok()) {
    *why = s.message();
    return FileState::kReadable;  // the write below reports the same failure
  }
  // A file that parses but holds no keys, such as an empty one, counts as damaged too.
  if (doc.keys().empty()) {
    *why = reg.file_path() + ": the file holds no keys";
    return FileState::kDamaged;
  }
  return FileState::kReadable;
}

// Appends ".damaged-" and a local stamp of year, month, day, hour, minute and second: fifteen
// characters, well within the 32-byte buffer.
std::string AsideName(const std::string& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm_now);
  return path + ".damaged-" + stamp;
}

}  // namespace

std::string CallClassKeyPath() { return com::ClassKeyPath(service::kClsidMiniDcom); }

bool WriteRegistryDefaults(const Options& o, std::string* report, std::string* error) {
  platform::Registry reg(platform::RegistryFilePath(o.root));
  std::string why;
  std::string aside;
  // Only a damaged file is put aside; an absent or readable one goes straight to the update, which
  // keeps its values.
  if (Inspect(reg, &why) == FileState::kDamaged) {
    if (!o.force_registry) {
      *error = "registry: " + why +
               "\n  Nothing was changed. Mend the file by hand, or run kestrel-init "
               "--force-registry to put it aside and start a new one: that makes a new shared "
               "key (every other computer of the site needs it) and drops the services' "
               "registrations (register them again with kestrel-sc create).";
      return false;
    }
    aside = AsideName(reg.file_path());
    // After the rename the path holds no file, so none of the old values can be kept.
    if (std::rename(reg.file_path().c_str(), aside.c_str()) != 0) {
      *error = "registry: cannot put " + reg.file_path() + " aside: " + std::strerror(errno);
      return false;
    }
    *report += "registry: " + why + "; put aside as " + aside +
               "; its values and the services' registrations are not carried over\n";
  }

  int added = 0;
  bool made_key = false;
  platform::Status s = reg.Update([&](platform::RegistryDocument* doc) {
    platform::RegKeyData* key =
        doc->CreateKey(std::string(platform::kLocalMachine) + "\\" + service::kSettingsKeyPath);
    // Writes v when no value of its name exists; an existing one is overwritten only with replace
    // true. Only written values raise added.
    auto put = [&](const RegValue& v, bool replace) {
      if (RegValue* old = key->Find(v.name)) {
        if (!replace) return;
        *old = v;
      } else {
        key->values.push_back(v);
      }
      ++added;
    };
    // Rows go in with replace false, so a rerun keeps every value an administrator changed.
    for (const SettingRow& row : service::kSettingRows) {
      RegValue v;
      if (InstalledValue(o, row, &v)) put(v, /*replace=*/false);
    }
    // The category service, when given, replaces what was there.
    if (!o.category_host.empty()) {
      put(RegValue{service::SettingRowNamed("CategoryHost").name, RegType::kSz, o.category_host, 0},
          true);
    }
    if (o.category_port > 0) {
      put(RegValue{service::SettingRowNamed("CategoryPort").name, RegType::kDword, "",
                   static_cast<uint32_t>(o.category_port)},
          true);
    }
    if (!o.computer_name.empty()) {
      put(RegValue{service::SettingRowNamed("ComputerName").name, RegType::kSz, o.computer_name, 0},
          true);
    }
    if (!o.category_ca_file.empty()) {
      put(RegValue{service::SettingRowNamed("CategoryCAFile").name, RegType::kSz,
                   o.category_ca_file, 0},
          true);
    }

    // put captures key by reference, so from here on every put goes to the call class key, not the
    // settings key.
    key = doc->CreateKey(std::string(platform::kLocalMachine) + "\\" + CallClassKeyPath());
    put(RegValue{"LocalService", RegType::kSz, service::kServiceName, 0}, false);
    // The administrators' group, when named, is admitted on the call socket.
    if (!o.group.empty()) put(RegValue{"SocketGroup", RegType::kSz, o.group, 0}, true);
    put(RegValue{"TcpEnabled", RegType::kDword, "", 0}, false);
    put(RegValue{"ListenAddress", RegType::kSz, "127.0.0.1", 0}, false);
    put(RegValue{"Port", RegType::kDword, "", com::kDefaultPort}, false);
    // Made only when absent: a new key on each run would leave the other computers' copies wrong.
    if (key->Find("SharedKey") == nullptr) {
      std::string shared_key;
      if (!RandomHex(kSharedKeyBytes, &shared_key)) {
        return platform::Status::Failed("cannot make a random shared key; nothing was changed");
      }
      put(RegValue{"SharedKey", RegType::kSz, shared_key, 0}, false);
      made_key = true;
    }
    return platform::Status::Ok();
  });
  if (!s.ok()) {
    *error = "registry: " + s.message();
    return false;
  }
  *report += "registry: " + reg.file_path() + " (" + std::to_string(added) + " values set)\n";
  // A first run on an absent file adds the settings rows plus five class key values (six with a
  // group), and reports a new shared key.
  if (made_key) {
    *report += "shared key: made a new one; copy it to every other computer of the site";
    if (!aside.empty()) *report += " (the old one may still be read in " + aside + ")";
    *report += "\n";
  } else {
    *report += "shared key: kept\n";
  }
  return true;
}

}  // namespace kestrel::provision
