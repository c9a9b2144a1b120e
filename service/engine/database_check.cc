/*
 * Decides whether a data source points at a SQLite file and checks that file and the schema behind
 * it. SqliteDatabaseFile reads the data source's section of odbc.ini, in the ODBCSYSINI directory
 * or else the instance's ODBC directory, then the driver's section of odbcinst.ini. It counts the
 * source as SQLite when the driver name or its library contains "sqlite" in any case.
 * CheckDatabaseFile then compares the file's first bytes with the SQLite header, and CheckSchema
 * queries the system table over an open connection.
 */
#include "service/engine/database_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/instance.h"

namespace kestrel::service {
namespace {

// Strips spaces, tabs and carriage returns from both ends; a line of only those gives "".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The values of one section of an ini file, keys in lower case.
bool ReadSection(const std::string& path, const std::string& section, std::string* driver,
                 std::string* database) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool inside = false;
  bool found = false;
  const std::string wanted = Lower(section);
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    // Section names match case-insensitively; found stays true once any header matched, even when
    // the section has no keys.
    if (t.front() == '[' && t.back() == ']') {
      inside = Lower(Trim(t.substr(1, t.size() - 2))) == wanted;
      found = found || inside;
      continue;
    }
    if (!inside) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Lower(Trim(t.substr(0, eq)));
    std::string value = Trim(t.substr(eq + 1));
    // A repeated key overwrites the earlier value.
    if (key == "driver") *driver = value;
    if (key == "database") *database = value;
  }
  return found;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string SqliteDatabaseFile(const std::string& dsn) {
  const char* sysini = std::getenv("ODBCSYSINI");
  std::string dir = sysini != nullptr && *sysini != '\0'
                        ? std::string(sysini)
                        : platform::OdbcDir(platform::InstanceRoot());
  std::string driver, database;
  if (!ReadSection(dir + "/odbc.ini", dsn, &driver, &database)) return "";
  // The driver is named by its odbcinst.ini section or by its library.
  std::string library;
  std::string unused;
  // When odbcinst.ini lacks the driver's section, library stays "" and only the driver name
  // decides.
  ReadSection(dir + "/odbcinst.ini", driver, &library, &unused);
  bool sqlite = Lower(driver).find("sqlite") != std::string::npos ||
                Lower(library).find("sqlite") != std::string::npos;
  return sqlite ? database : "";
}

bool CheckDatabaseFile(const std::string& dsn, std::string* error) {
  std::string file = SqliteDatabaseFile(dsn);
  // No SQLite file found leaves nothing to check here; a bad source then fails at the connect step
  // instead.
  if (file.empty()) return true;
  const std::string what = "the database " + file + " of data source " + Quoted(dsn);
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = what + " cannot be opened: " + std::strerror(errno) +
             (errno == ENOENT ? " (the service does not create its database)" : "");
    return false;
  }
  // Every SQLite database starts with this header.
  static constexpr char kMagic[] = "SQLite format 3";
  // sizeof kMagic is 16, so the comparison also requires the zero byte that follows the 15 header
  // characters.
  char head[sizeof kMagic] = {};
  ssize_t n = read(fd, head, sizeof head);
  // Saved before close, which may change errno.
  int read_errno = errno;
  close(fd);
  if (n < 0) {
    *error = what + " cannot be read: " + std::strerror(read_errno);
    return false;
  }
  // A short read, such as from a 10-byte file, counts as damaged; only n == 0 gets the empty-file
  // text.
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    *error = what + " is damaged: " +
             (n == 0 ? std::string("the file is empty") : "it is not a SQLite database");
    return false;
  }
  return true;
}

bool CheckSchema(db::DbConnection* db, const std::string& dsn, std::string* error) {
  auto q = db->Main();
  // Any result other than 1 counts as an unreadable table.
  if (q.Exec("SELECT COUNT(*) FROM system", db::kFetchFirst) == 1) return true;
  std::string file = SqliteDatabaseFile(dsn);
  *error = "the database " + (file.empty() ? std::string() : file + " ") + "of data source " +
           Quoted(dsn) + " has no schema or is damaged: the table system cannot be read";
  return false;
}

}  // namespace kestrel::service
