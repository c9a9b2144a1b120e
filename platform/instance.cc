#include "platform/instance.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace kestrel::platform {

std::string InstanceRoot() {
  const char* home = std::getenv("KESTREL_HOME");
  if (home == nullptr || *home == '\0') return kDefaultInstanceRoot;
  std::string root(home);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string RegistryFilePath(const std::string& root) { return root + "/registry.reg"; }
std::string RunDir(const std::string& root) { return root + "/run"; }
std::string OdbcDir(const std::string& root) { return root + "/odbc"; }
std::string LogDir(const std::string& root) { return root + "/log"; }

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kestrel::platform
