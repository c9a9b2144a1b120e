/*
 * Resets the result to its defaults, then overlays each value that can be read from the settings
 * key; a value that is missing or cannot be read keeps its default.
 */
#include "console/core/console_settings.h"

#include "platform/names.h"

namespace kestrel::console {

bool ReadConsoleSettings(const platform::Registry& registry, ConsoleSettings* out) {
  *out = ConsoleSettings{};
  // Set before the key is opened, so it is kept even when the open fails.
  out->computer_name = platform::LocalHostName();
  platform::RegKey key;
  if (!registry.OpenKey(kSettingsKey, platform::RegAccess::kRead, &key).ok()) return false;
  // Texts of up to 255 bytes, as the values were always read.
  char buf[256];
  auto text = [&](const char* name, std::string* value) {
    // The value is replaced only on a successful read.
    if (key.QueryString(name, buf, sizeof buf).ok()) *value = buf;
  };
  text("kestrel dsn", &out->dsn);
  std::string user, password;
  text("DatabaseLogin", &user);
  text("DatabasePassword", &password);
  out->login = db::DbLogin::SiteOrBuiltIn(user, password);
  std::string computer;
  text("ComputerName", &computer);
  if (!computer.empty()) out->computer_name = computer;
  std::string lang;
  text("lang", &lang);
  out->russian = lang == "RUS";
  text("version", &out->version);
  text("CategoryHost", &out->update_host);
  uint32_t port = 0;
  // Only ports 1 to 65535 are taken; 0 or 70000 keep 443.
  if (key.QueryDword("CategoryPort", &port).ok() && port > 0 && port < 65536) {
    out->update_port = static_cast<int>(port);
  }
  text("CategoryCAFile", &out->update_ca_file);
  // These three use the overload that reads into a std::string, not the 256-byte buffer.
  key.QueryString("UpdateCommand", &out->update_command);
  key.QueryString("UpdateUrl", &out->update_url);
  key.QueryString("ManualUrl", &out->manual_url);
  return true;
}

}  // namespace kestrel::console
