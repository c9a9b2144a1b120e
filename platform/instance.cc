/*
 * Resolves the instance root from the environment and derives the fixed paths beneath it. MakeDirs
 * builds a directory chain one prefix at a time.
 */
#include "platform/instance.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kestrel::platform {

std::string InstanceRoot() {
  const char* home = std::getenv("KESTREL_HOME");
  if (home == nullptr || *home == '\0') return kDefaultInstanceRoot;
  std::filesystem::path path(home);
  if (path.is_relative()) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // If the working directory cannot be read, the path stays relative.
    if (!ec) path = cwd / path;
  }
  // Example: KESTREL_HOME=inst/ with working directory /home/u becomes /home/u/inst. The trailing
  // slash is then stripped, but a bare "/" is kept.
  std::string root = path.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool InstanceExists(const std::string& root, std::string* error) {
  struct stat st;
  if (stat(RegistryFilePath(root).c_str(), &st) == 0) return true;
  *error = "no instance at " + root + ": run kestrel-init";
  return false;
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
    // Example: "/a/b" yields the prefix "/a" and then, at npos, "/a/b". Searching from pos + 1
    // skips a leading slash.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // An existing non-directory at path gives EEXIST above, so this final check is what rejects it.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kestrel::platform
