/*
 * Opens an instance's database for the report. It checks that the instance exists, reads the data
 * source name and the optional login from the registry, checks the database file and connects. It
 * then reads the system row; when UseSqlServer is 1 it tries the second data source and, if that
 * fails, reconnects the first and records why in info->note.
 */
#include "tools/report/report_source.h"

#include <cstdlib>

#include "database/login.h"
#include "database/odbc_util.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "service/config/settings.h"
#include "service/engine/database_check.h"

namespace kestrel::report {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

bool OpenInstanceDatabase(const std::string& root, db::ConsoleDb* db, SourceInfo* info,
                          std::string* error) {
  // After this check, ODBCSYSINI is set only when the environment has none, since setenv's last
  // argument is 0.
  if (!platform::InstanceExists(root, error)) return false;
  // unixODBC reads the instance's data sources through ODBCSYSINI.
  setenv("ODBCSYSINI", platform::OdbcDir(root).c_str(), 0);
  platform::Registry registry(platform::RegistryFilePath(root));
  platform::RegKey key;
  std::string dsn;
  if (!registry.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kRead, &key).ok() ||
      !key.QueryString("kestrel dsn", &dsn).ok() || dsn.empty()) {
    *error = "the registry " + platform::RegistryFilePath(root) +
             " names no data source (\"kestrel dsn\"): run kestrel-init";
    return false;
  }
  // The site's own login when the installation has one, the built-in one
  // otherwise (as the service and the console connect).
  std::string user, password;
  // A missing login or password value is read as empty, which leaves the choice of login to
  // SiteOrBuiltIn.
  if (!key.QueryString("DatabaseLogin", &user).ok()) user.clear();
  if (!key.QueryString("DatabasePassword", &password).ok()) password.clear();
  const db::DbLogin login = db::DbLogin::SiteOrBuiltIn(user, password);
  if (!service::CheckDatabaseFile(dsn, error)) return false;
  if (db->ConnectLocal(dsn, login) != 1) {
    *error = "cannot connect to data source " + Quoted(dsn) + " as " + Quoted(login.user) +
             " (configured in " + platform::OdbcDir(root) + "/odbc.ini)";
    return false;
  }
  SQLRETURN rc = db->ExecuteSql("SELECT SqlName, SqlPass, SqlSrvDsn, UseSqlServer FROM system",
                                db::kFetchFirst);
  // Any result other than SQL_SUCCESS counts as not this program's database; an empty driver
  // message is reported as a missing row.
  if (rc != SQL_SUCCESS) {
    std::string why = db::Diagnostics(SQL_HANDLE_STMT, db->handle());
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    *error = "the database of data source " + Quoted(dsn) + " cannot be read as Kestrel's: " +
             (why.empty() ? "its table `system` has no row" : why);
    return false;
  }
  info->dsn = dsn;
  if (db->Int(4) == 1) {
    std::string name = db->col(1), pass = db->col(2), second = db->col(3);
    // An empty second name is not tried; on success, info->dsn names the second source and no note
    // is set.
    if (!second.empty() && db->ConnectSqlServer(second, name, pass) == 1) {
      info->dsn = second;
      return true;
    }
    // The first source is connected again before reading on, and the note records why the second
    // source was not used.
    if (db->ConnectLocal(dsn, login) != 1) {
      *error = "cannot connect to data source " + Quoted(dsn) + " again";
      return false;
    }
    info->note = "the second data source " + Quoted(second) +
                 " (system.UseSqlServer) cannot be reached; reading " + Quoted(dsn);
  }
  return true;
}

}  // namespace kestrel::report
