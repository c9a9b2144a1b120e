/*
 * Provisions an instance root in a fixed order. It checks the options and creates the directories,
 * then merges defaults into the registry file. It rewrites the driver and data source sections of
 * the instance's odbcinst.ini and odbc.ini and points ODBCSYSINI at them. Last, it fills the
 * SQLite or PostgreSQL database from the compiled-in schema. IniFile keeps every other section in
 * order, and AdminConnection runs the provisioning statements. Each step appends to *report and
 * stops at the first failure, leaving earlier changes in place.
 */
#include "database/provision.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "database/connection.h"
#include "database/odbc_util.h"
#include "platform/instance.h"
#include "platform/registry.h"

namespace kestrel::db {
namespace {

namespace fs = std::filesystem;

// An ini file as ordered sections of ordered key/value lines.
struct IniFile {
  // Sections and lines keep file order and duplicates are kept as read. Set acts on the first
  // section with a given name.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;

  // A missing file gives an empty IniFile. Lines before the first [section] and lines without '='
  // are dropped, so they do not survive a rewrite. Keys and values lose surrounding spaces, so "
  // Port = 5432\r" gives Port and 5432.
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
      if (eq == std::string::npos || ini.sections.empty()) continue;
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        return s;
      };
      ini.sections.back().second.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return ini;
  }
  // Replaces the whole content of an existing section in place, so keys left out of values
  // disappear. A new section goes at the end.
  void Set(const std::string& section, std::vector<std::pair<std::string, std::string>> values) {
    for (auto& s : sections) {
      if (s.first == section) {
        s.second = std::move(values);
        return;
      }
    }
    sections.push_back({section, std::move(values)});
  }
  // Writes path.tmp and renames it over path, so readers see the old file or the complete new one.
  // The inner scope closes and flushes the stream before the rename. A write error leaves path
  // untouched.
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

// Takes the first existing path from this order: KESTREL_ODBC_LIBDIR, each /usr/lib entry's odbc
// directory (such as /usr/lib/x86_64-linux-gnu/odbc), then /usr/lib/odbc. When none exists, it
// returns the first path, so the configuration still names a driver.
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

// A connection for provisioning, opened by connection string or DSN.
class AdminConnection {
 public:
  ~AdminConnection() { Close(); }
  // Connects with a complete connection string and no prompt. The completed string the driver
  // writes to out is not used.
  bool OpenString(const std::string& conn_str, std::string* error) {
    if (!Alloc(error)) return false;
    SQLCHAR out[1024];
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn_str.c_str())),
                                    SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      *error = Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return false;
    }
    connected_ = true;
    return true;
  }
  // Uses the built-in login, so the data source must already be in the odbc.ini that ODBCSYSINI
  // names.
  bool OpenDsn(const std::string& dsn, std::string* error) {
    if (!Alloc(error)) return false;
    SQLRETURN rc =
        SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(kBuiltInUser)), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(kBuiltInPassword)), SQL_NTS);
    if (!Succeeded(rc)) {
      *error = "cannot connect to data source " + dsn + ": " + Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return false;
    }
    connected_ = true;
    return true;
  }
  // Runs one statement; returns the first column of the first row, if any.
  bool Exec(const std::string& sql, std::string* first, std::string* error) {
    SQLHSTMT stmt;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      *error = Diagnostics(SQL_HANDLE_DBC, dbc_);
      return false;
    }
    SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // SQL_NO_DATA counts as success, as for a statement that touches no rows.
    bool ok = Succeeded(rc) || rc == SQL_NO_DATA;
    if (!ok) *error = sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt);
    // Only the first column of the first row is read, as text into 256 bytes. No columns, no rows
    // or a NULL leaves *first empty and still returns true.
    if (ok && first != nullptr) {
      first->clear();
      SQLSMALLINT cols = 0;
      SQLNumResultCols(stmt, &cols);
      if (cols > 0 && Succeeded(SQLFetch(stmt))) {
        char buf[256] = {};
        SQLLEN ind = 0;
        if (Succeeded(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) &&
            ind != SQL_NULL_DATA) {
          *first = buf;
        }
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }
  SQLHDBC dbc() const { return dbc_; }
  // Disconnects only a connected handle and frees the connection before its environment. It then
  // resets the members, so later calls to Close, Alloc or the destructor find nothing left to
  // free.
  void Close() {
    if (dbc_ != SQL_NULL_HDBC) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
  }

 private:
  // Frees earlier handles first, so an object can be opened again. The ODBC 3 version must be set
  // on the environment before a connection handle can be allocated from it.
  bool Alloc(std::string* error) {
    Close();
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
        !Succeeded(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      *error = "cannot initialise ODBC";
      return false;
    }
    return true;
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

// 32 random bytes as hex: the site's shared key for callers over TCP.
std::string RandomKey() {
  std::ifstream in("/dev/urandom", std::ios::binary);
  unsigned char bytes[32] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // Each byte becomes two hex digits, high nibble first, so 0xa7 gives "a7" and the key has 64
  // characters.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Doubles each single quote inside the quotes, so it's becomes 'it''s'.
std::string SqlQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Makes two registry updates, one for the settings key and one for the call class key. Values that
// already exist stay, except the category values that the options supply. added counts new and
// overwritten values, so a first run on an empty registry with no category options reports 15 (ten
// settings plus five class values).
bool WriteRegistryDefaults(const ProvisionOptions& o, std::string* report, std::string* error) {
  platform::Registry reg(platform::RegistryFilePath(o.root));
  std::string log_dir = platform::LogDir(o.root) + "/";
  struct Default {
    const char* name;
    bool dword;
    std::string text;
    uint32_t number;
  };
  const Default defaults[] = {
      {"kestrel dsn", false, o.dsn, 0},
      {"timer", false, "60", 0},
      {"ActivityTimeOut", true, "", 60000},
      {"HttpData", false, "0", 0},
      {"BlockNewUser", false, "0", 0},
      {"BlockNoConnection", false, "0", 0},
      {"BlockServiceFail", false, "0", 0},
      {"path", false, log_dir, 0},
      {"lang", false, "ENG", 0},
      {"version", false, "1", 0},
  };
  int added = 0;
  platform::Status s = reg.Update([&](platform::RegistryDocument* doc) {
    platform::RegKeyData* key =
        doc->CreateKey(std::string(platform::kLocalMachine) + "\\" + kSettingsKey);
    for (const Default& d : defaults) {
      // An existing value keeps its setting. set_registry_dsn only stops a missing "kestrel dsn"
      // from being added.
      if (key->Find(d.name) != nullptr) continue;
      if (!o.set_registry_dsn && std::string(d.name) == "kestrel dsn") continue;
      platform::RegValue v;
      v.name = d.name;
      v.type = d.dword ? platform::RegType::kDword : platform::RegType::kSz;
      v.text = d.text;
      v.dword = d.number;
      key->values.push_back(v);
      ++added;
    }
    // Unlike the defaults above, put overwrites, so the category options replace what is stored.
    auto put = [&](const char* name, platform::RegType type, const std::string& text,
                   uint32_t number) {
      platform::RegValue v{name, type, text, number};
      if (platform::RegValue* old = key->Find(name)) {
        *old = v;
      } else {
        key->values.push_back(v);
      }
      ++added;
    };
    if (!o.category_host.empty()) put("CategoryHost", platform::RegType::kSz, o.category_host, 0);
    if (o.category_port > 0) {
      put("CategoryPort", platform::RegType::kDword, "", static_cast<uint32_t>(o.category_port));
    }
    if (!o.category_ca_file.empty()) {
      put("CategoryCAFile", platform::RegType::kSz, o.category_ca_file, 0);
    }
    return platform::Status::Ok();
  });
  if (!s.ok()) {
    *error = "registry: " + s.message();
    return false;
  }
  // The call interface's class: the service that activation starts, the
  // TCP endpoint (off until an administrator turns it on) and the site's
  // shared key, made here once; copy it to the other computers of the site.
  s = reg.Update([&](platform::RegistryDocument* doc) {
    platform::RegKeyData* key =
        doc->CreateKey(std::string(platform::kLocalMachine) + "\\" + kCallClassKey);
    auto set_default = [&](const char* name, platform::RegType type, std::string text,
                           uint32_t number) {
      if (key->Find(name) != nullptr) return;
      key->values.push_back(platform::RegValue{name, type, std::move(text), number});
      ++added;
    };
    set_default("LocalService", platform::RegType::kSz, "kestrelsvc", 0);
    set_default("TcpEnabled", platform::RegType::kDword, "", 0);
    set_default("ListenAddress", platform::RegType::kSz, "127.0.0.1", 0);
    set_default("Port", platform::RegType::kDword, "", 4135);
    // The extra check stops RandomKey from running when a key exists, because the text argument is
    // built before set_default looks. An existing shared key is never replaced.
    if (key->Find("SharedKey") == nullptr)
      set_default("SharedKey", platform::RegType::kSz, RandomKey(), 0);
    return platform::Status::Ok();
  });
  if (!s.ok()) {
    *error = "registry: " + s.message();
    return false;
  }
  *report += "registry: " + reg.file_path() + " (" + std::to_string(added) + " values set)\n";
  return true;
}

// Merges into the existing files. Only the two driver sections and the o.dsn section are replaced,
// so other data sources stay.
bool WriteOdbcConfig(const ProvisionOptions& o, std::string* report, std::string* error) {
  std::string dir = platform::OdbcDir(o.root);
  // The drivers are not kept loaded between connections: the configuration
  // library they bring keeps what it read of odbc.ini, and only unloading it
  // lets a process that works with several instance roots (the tests) see
  // the current root's data sources.
  IniFile inst = IniFile::Read(dir + "/odbcinst.ini");
  inst.Set(kSqliteDriverName, {{"Description", "SQLite 3 ODBC driver"},
                               {"Driver", SqliteDriverPath()},
                               {"Threading", "2"}});
  inst.Set(kPostgresDriverName,
           {{"Description", "PostgreSQL ODBC driver"}, {"Driver", PostgresDriverPath()}});
  IniFile dsns = IniFile::Read(dir + "/odbc.ini");
  if (o.engine == "sqlite") {
    // Both branches give <root>/<dsn>.db, the same path that MakeSqliteDatabase builds, so root
    // /srv/k and dsn kestrel give /srv/k/kestrel.db.
    std::string db = o.root + "/" + (o.dsn == "kestrel" ? "kestrel" : o.dsn) + ".db";
    dsns.Set(o.dsn, {{"Description", "Kestrel database (SQLite)"},
                     {"Driver", kSqliteDriverName},
                     {"Database", db},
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
  // odbcinst.ini is written first. If odbc.ini then fails, its new driver sections stay.
  if (!inst.Write(dir + "/odbcinst.ini") || !dsns.Write(dir + "/odbc.ini")) {
    *error = "cannot write the ODBC configuration in " + dir;
    return false;
  }
  *report += "odbc: " + dir + " (data source " + o.dsn + ")\n";
  return true;
}

// Any failure of this probe counts as no schema, whether the system table is missing or another
// error occurs. Its error text is dropped.
bool HasSchema(AdminConnection& c) {
  std::string first, error;
  return c.Exec("SELECT COUNT(*) FROM system", &first, &error);
}

bool MakeSqliteDatabase(const ProvisionOptions& o, std::string* report, std::string* error) {
  std::string db = o.root + "/" + (o.dsn == "kestrel" ? "kestrel" : o.dsn) + ".db";
  std::error_code ec;
  // Removes the database file with its WAL, shared-memory and journal files. A file that does not
  // exist is ignored.
  if (o.force) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db + suffix, ec);
  }
  AdminConnection c;
  if (!c.OpenDsn(o.dsn, error)) return false;
  if (HasSchema(c)) {
    *report += "database: " + db + " kept (it already holds the schema)\n";
    return true;
  }
  if (!RunSqlScript(c.dbc(), kSqliteSchema, error)) return false;
  *report += "database: " + db + " created\n";
  return true;
}

bool MakePostgresDatabase(const ProvisionOptions& o, std::string* report, std::string* error) {
  // Without a superuser, the role and the database must already exist, and only the schema step
  // runs.
  if (!o.pg_superuser.empty()) {
    AdminConnection su;
    std::string cs = std::string("Driver=") + kPostgresDriverName + ";Servername=" + o.pg_host +
                     ";Port=" + std::to_string(o.pg_port) +
                     ";Database=postgres;Uid=" + o.pg_superuser +
                     ";Pwd=" + o.pg_superuser_password + ";";
    if (!su.OpenString(cs, error)) {
      *error = "cannot connect to PostgreSQL as " + o.pg_superuser + ": " + *error;
      return false;
    }
    std::string found;
    if (!su.Exec("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'administrator'", &found, error)) {
      return false;
    }
    // COUNT(*) arrives as text, so "0" means no such role. ALTER resets an existing role's
    // password to the built-in one.
    std::string verb = found == "0" ? "CREATE" : "ALTER";
    if (!su.Exec(verb + " ROLE administrator LOGIN PASSWORD " + SqlQuote(kBuiltInPassword), nullptr,
                 error)) {
      return false;
    }
    if (!su.Exec("SELECT COUNT(*) FROM pg_database WHERE datname = " + SqlQuote(o.pg_database),
                 &found, error)) {
      return false;
    }
    // WITH (FORCE) ends other sessions on the database, which would otherwise make the drop fail.
    if (found != "0" && o.force) {
      if (!su.Exec("DROP DATABASE \"" + o.pg_database + "\" WITH (FORCE)", nullptr, error)) {
        return false;
      }
      found = "0";
    }
    if (found == "0") {
      // A database whose encoding differs from template1's can only be copied from template0.
      if (!su.Exec("CREATE DATABASE \"" + o.pg_database +
                       "\" OWNER administrator ENCODING 'UTF8' TEMPLATE template0",
                   nullptr, error)) {
        return false;
      }
      *report += "postgresql: database " + o.pg_database + " created\n";
    }
  }
  // This connection goes through the data source, so it needs the ODBCSYSINI that Provision sets
  // and the administrator role.
  AdminConnection c;
  if (!c.OpenDsn(o.dsn, error)) return false;
  if (HasSchema(c)) {
    *report += "database: " + o.pg_database + " kept (it already holds the schema)\n";
    return true;
  }
  if (!RunSqlScript(c.dbc(), kPostgresSchema, error)) return false;
  *report += "database: " + o.pg_database + " on " + o.pg_host + ":" + std::to_string(o.pg_port) +
             " given the schema\n";
  return true;
}

}  // namespace

std::string SqliteDriverPath() { return FindDriver("libsqlite3odbc.so"); }
std::string PostgresDriverPath() { return FindDriver("psqlodbcw.so"); }

// Tries a non-empty TZ first, dropping a leading ':' so ":Asia/Tokyo" gives Asia/Tokyo. Next it
// tries the first line of /etc/timezone, then the /etc/localtime link target. UTC is the fallback.
std::string LocalTimeZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz != '\0') return *tz == ':' ? std::string(tz + 1) : std::string(tz);
  std::ifstream in("/etc/timezone");
  std::string name;
  if (std::getline(in, name) && !name.empty()) return name;
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string t = target.string();
    size_t pos = t.find("zoneinfo/");
    // 9 is the length of "zoneinfo/", so /usr/share/zoneinfo/Asia/Tokyo gives Asia/Tokyo.
    if (pos != std::string::npos) return t.substr(pos + 9);
  }
  return "UTC";
}

// An empty root or an unknown engine fails before anything is written.
bool Provision(const ProvisionOptions& o, std::string* report, std::string* error) {
  if (o.root.empty()) {
    *error = "no instance root (set KESTREL_HOME)";
    return false;
  }
  if (o.engine != "sqlite" && o.engine != "postgresql") {
    *error = "unknown engine '" + o.engine + "' (sqlite or postgresql)";
    return false;
  }
  for (const std::string& d :
       {o.root, platform::RunDir(o.root), platform::LogDir(o.root), platform::OdbcDir(o.root)}) {
    if (!platform::MakeDirs(d)) {
      *error = "cannot create directory " + d;
      return false;
    }
  }
  // The registry is written before the ODBC files. A failure in the ODBC step leaves the registry
  // changes in place.
  if (!WriteRegistryDefaults(o, report, error) || !WriteOdbcConfig(o, report, error)) return false;
  // unixODBC reads the instance's configuration through ODBCSYSINI.
  setenv("ODBCSYSINI", platform::OdbcDir(o.root).c_str(), 1);
  // The database step comes last because it connects through the configuration written above.
  return o.engine == "sqlite" ? MakeSqliteDatabase(o, report, error)
                              : MakePostgresDatabase(o, report, error);
}

}  // namespace kestrel::db
