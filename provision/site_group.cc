/*
 * Gives the site group the instance's folders and files. GrantSiteGroup looks the group up and
 * reads the owner of the root. It then passes each path through Give, which sets owner, group and
 * mode. The folders get kGroupDirMode, the registry and ODBC files 0640, and the SQLite database
 * and its side files 0660. The first failure stops the run, and paths already changed stay
 * changed.
 */
#include "provision/site_group.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance.h"
#include "provision/odbc_config.h"

namespace kestrel::provision {
namespace {

// Gives path to uid and gid with mode; a missing optional file is skipped.
bool Give(const std::string& path, uid_t uid, gid_t gid, mode_t mode, bool optional,
          std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Only a missing optional file is skipped; any other stat error fails, even for an optional
    // file.
    if (optional && errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0) {
    *error = "cannot give " + path + " to the group: " + std::strerror(errno) +
             " (run kestrel-init as the instance's owner or as root)";
    return false;
  }
  return true;
}

}  // namespace

bool GrantSiteGroup(const Options& o, std::string* report, std::string* error) {
  const std::string& root = o.root;
  const std::string& group = o.group;
  struct group* g = getgrnam(group.c_str());
  if (g == nullptr) {
    *error = "no group '" + group + "': make it first (groupadd " + group +
             ") and add the administrators to it (usermod -aG " + group + " USER)";
    return false;
  }
  gid_t gid = g->gr_gid;
  // Every file stays (or becomes again) the instance root's owner's, the
  // service's account, also when kestrel-init ran as root and rewrote one.
  struct stat root_st;
  if (stat(root.c_str(), &root_st) != 0) {
    *error = root + ": " + std::strerror(errno);
    return false;
  }
  // Only root may give a file to another user; otherwise -1 tells chown to leave the owner as it
  // is and change the group alone.
  uid_t uid = getuid() == 0 ? root_st.st_uid : static_cast<uid_t>(-1);
  for (const std::string& dir :
       {root, platform::RunDir(root), platform::LogDir(root), platform::OdbcDir(root)}) {
    if (!Give(dir, uid, gid, kGroupDirMode, false, error)) return false;
  }
  if (!Give(platform::RegistryFilePath(root), uid, gid, 0640, false, error)) return false;
  if (!Give(platform::OdbcDir(root) + "/odbc.ini", uid, gid, 0640, true, error)) return false;
  if (!Give(platform::OdbcDir(root) + "/odbcinst.ini", uid, gid, 0640, true, error)) return false;
  std::string db = SqliteDatabasePath(o);
  if (o.engine == "sqlite") {
    // The empty suffix is the database file itself; the others are the files SQLite keeps beside
    // it, which the group must also be able to write.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      if (!Give(db + suffix, uid, gid, 0660, true, error)) return false;
    }
  }
  *report += "group: " + group + " may read the registry file, use the database and call the " +
             "service; others have no access to " + root + "\n";
  return true;
}

}  // namespace kestrel::provision
