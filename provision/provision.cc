/*
 * Provision checks the root and the engine, then runs the steps in a fixed order: directories,
 * registry, ODBC files, database, group. It stops at the first failure, and the earlier steps stay
 * done.
 */
#include "provision/provision.h"

#include <cstdlib>

#include "platform/instance.h"
#include "provision/database_create.h"
#include "provision/odbc_config.h"
#include "provision/registry_defaults.h"
#include "provision/site_group.h"

namespace kestrel::provision {

bool Provision(const Options& o, std::string* report, std::string* error) {
  if (o.root.empty()) {
    *error = "no instance root (set KESTREL_HOME)";
    return false;
  }
  if (o.root.front() != '/') {
    *error = "the instance root must be an absolute path: " + o.root;
    return false;
  }
  if (o.engine != "sqlite" && o.engine != "postgresql") {
    *error = "unknown engine '" + o.engine + "' (sqlite or postgresql)";
    return false;
  }
  if (!platform::MakeDirs(o.root)) {
    *error = "cannot create directory " + o.root;
    return false;
  }
  // The registry first: a damaged one stops everything before a change.
  if (!WriteRegistryDefaults(o, report, error)) return false;
  // These directories are made only once the registry step has passed.
  for (const std::string& d :
       {platform::RunDir(o.root), platform::LogDir(o.root), platform::OdbcDir(o.root)}) {
    if (!platform::MakeDirs(d)) {
      *error = "cannot create directory " + d;
      return false;
    }
  }
  if (!WriteOdbcConfig(o, report, error)) return false;
  // unixODBC reads the instance's configuration through ODBCSYSINI.
  setenv("ODBCSYSINI", platform::OdbcDir(o.root).c_str(), 1);
  // The database step comes after ODBCSYSINI is set, so its connections use the data source just
  // written.
  bool made = o.engine == "sqlite" ? MakeSqliteDatabase(o, report, error)
                                   : MakePostgresDatabase(o, report, error);
  if (!made) return false;
  // The group step runs only when a group is named. Otherwise success is returned here.
  return o.group.empty() || GrantSiteGroup(o, report, error);
}

}  // namespace kestrel::provision
