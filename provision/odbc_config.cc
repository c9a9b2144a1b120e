/*
 * Writes the instance's ODBC configuration. It reads odbcinst.ini and odbc.ini into IniFile,
 * replaces only the sections for the two drivers and the one data source, and writes each file
 * back through a temporary file that is renamed over it. Driver library paths come from probing
 * candidate directories. The PostgreSQL data source sets the session's time zone from the local
 * zone's name.
 */
#include "provision/odbc_config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/instance.h"

namespace kestrel::provision {
namespace {

namespace fs = std::filesystem;

// An ini file as ordered sections of ordered key/value lines.
struct IniFile {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;

  static IniFile Read(const std::string& path) {
    IniFile ini;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        ini.sections.push_back({line.substr(1, line.size() - 2), {}});
        continue;
      }
      size_t eq = line.find('=');
      // Lines without '=', and key lines before the first section, are not kept, so they are gone
      // once the file is written back.
      if (eq == std::string::npos || ini.sections.empty()) continue;
      // Only spaces are trimmed, not tabs: "Driver = x" becomes the pair ("Driver", "x").
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        return s;
      };
      ini.sections.back().second.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return ini;
  }
  // The named section's whole key list is replaced, so a key added to it by hand is lost. A
  // section not yet present is appended at the end.
  void Set(const std::string& section, std::vector<std::pair<std::string, std::string>> values) {
    for (auto& s : sections) {
      if (s.first == section) {
        s.second = std::move(values);
        return;
      }
    }
    sections.push_back({section, std::move(values)});
  }
  // The file is written in full as <path>.tmp and then renamed over path, so a reader sees either
  // the old file or the new one.
  bool Write(const std::string& path) const {
    std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      for (const auto& s : sections) {
        out << "[" << s.first << "]\n";
        for (const auto& kv : s.second) out << kv.first << "=" << kv.second << "\n";
        out << "\n";
      }
      if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
  }
};

// Candidates in order: the build's ODBC library directory, <entry>/odbc under each entry of
// /usr/lib (such as a multiarch directory), then /usr/lib/odbc. The first that exists wins. When
// none exists, the first candidate is returned so the configuration still names a path.
std::string FindDriver(const char* file) {
  std::vector<std::string> candidates = {std::string(KESTREL_ODBC_LIBDIR) + "/" + file};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib", ec)) {
    candidates.push_back(e.path().string() + "/odbc/" + file);
  }
  candidates.push_back(std::string("/usr/lib/odbc/") + file);
  for (const std::string& c : candidates) {
    if (fs::exists(c, ec)) return c;
  }
  return candidates.front();
}

}  // namespace

std::string SqliteDriverPath() { return FindDriver("libsqlite3odbc.so"); }
std::string PostgresDriverPath() { return FindDriver("psqlodbcw.so"); }

std::string LocalTimeZoneName() {
  const char* tz = std::getenv("TZ");
  // A leading ':' is dropped: ":Europe/Berlin" gives "Europe/Berlin". Any other value is returned
  // as it stands.
  if (tz != nullptr && *tz != '\0') return *tz == ':' ? std::string(tz + 1) : std::string(tz);
  std::ifstream in("/etc/timezone");
  std::string name;
  if (std::getline(in, name) && !name.empty()) return name;
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string t = target.string();
    size_t pos = t.find("zoneinfo/");
    // The 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Moscow" gives
    // "Europe/Moscow".
    if (pos != std::string::npos) return t.substr(pos + 9);
  }
  return "UTC";
}

std::string SqliteDatabasePath(const Options& o) { return o.root + "/" + o.dsn + ".db"; }

bool WriteOdbcConfig(const Options& o, std::string* report, std::string* error) {
  std::string dir = platform::OdbcDir(o.root);
  // The drivers are not kept loaded between connections: the configuration
  // library they bring keeps what it read of odbc.ini, and only unloading it
  // lets a process that works with several instance roots (the tests) see
  // the current root's data sources.
  IniFile inst = IniFile::Read(dir + "/odbcinst.ini");
  // Both driver sections are written whatever the engine, so switching engines later needs no
  // driver change.
  inst.Set(kSqliteDriverName, {{"Description", "SQLite 3 ODBC driver"},
                               {"Driver", SqliteDriverPath()},
                               {"Threading", "2"}});
  inst.Set(kPostgresDriverName,
           {{"Description", "PostgreSQL ODBC driver"}, {"Driver", PostgresDriverPath()}});
  IniFile dsns = IniFile::Read(dir + "/odbc.ini");
  // Any engine other than "sqlite" gets the PostgreSQL data source. Provision has already refused
  // unknown engines.
  if (o.engine == "sqlite") {
    dsns.Set(o.dsn, {{"Description", "Kestrel database (SQLite)"},
                     {"Driver", kSqliteDriverName},
                     {"Database", SqliteDatabasePath(o)},
                     {"JournalMode", "WAL"},
                     {"Timeout", "2500"}});
  } else {
    dsns.Set(o.dsn, {{"Description", "Kestrel database (PostgreSQL)"},
                     {"Driver", kPostgresDriverName},
                     {"Servername", o.pg_host},
                     {"Port", std::to_string(o.pg_port)},
                     {"Database", o.pg_database},
                     {"ConnSettings", "SET client_encoding TO 'UTF8'; SET TIME ZONE '" +
                                          LocalTimeZoneName() + "'"}});
  }
  // odbcinst.ini is written first. If odbc.ini then fails, the new odbcinst.ini is already in
  // place.
  if (!inst.Write(dir + "/odbcinst.ini") || !dsns.Write(dir + "/odbc.ini")) {
    *error = "cannot write the ODBC configuration in " + dir;
    return false;
  }
  *report += "odbc: " + dir + " (data source " + o.dsn + ")\n";
  return true;
}

}  // namespace kestrel::provision
