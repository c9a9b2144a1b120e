// The instance root: the one directory that holds everything of one
// installation (registry file, run directory with sockets, ODBC configuration,
// database, logs). Every program of ours finds it through KESTREL_HOME; a
// system installation uses /var/lib/kestrel.
#pragma once

#include <string>

namespace kestrel::platform {

inline constexpr const char kDefaultInstanceRoot[] = "/var/lib/kestrel";

// KESTREL_HOME, or the system default when unset or empty.
std::string InstanceRoot();

std::string RegistryFilePath(const std::string& root);  // <root>/registry.reg
std::string RunDir(const std::string& root);            // <root>/run
std::string OdbcDir(const std::string& root);           // <root>/odbc (ODBCSYSINI)
std::string LogDir(const std::string& root);            // <root>/log

// Creates the directory and its parents with the given mode; true when it
// exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace kestrel::platform
