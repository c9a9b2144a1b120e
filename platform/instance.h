// The instance root: the one directory that holds everything of one
// installation (registry file, run directory with sockets, ODBC configuration,
// database, logs). Every program of ours finds it through KESTREL_HOME; a
// system installation uses /var/lib/kestrel.
#pragma once

#include <string>

namespace kestrel::platform {

inline constexpr const char kDefaultInstanceRoot[] = "/var/lib/kestrel";

// KESTREL_HOME, or the system default when unset or empty; a relative
// KESTREL_HOME is taken from the working directory and made absolute, since
// the root is written into the ODBC configuration, the registry and the
// environment of services that run elsewhere.
std::string InstanceRoot();

// True when root holds an instance (its registry file); else false with
// *error "no instance at ROOT: run kestrel-init". The tools that only use an
// instance check this first, so a mistyped KESTREL_HOME is reported as such
// and nothing is created under it.
bool InstanceExists(const std::string& root, std::string* error);

std::string RegistryFilePath(const std::string& root);  // <root>/registry.reg
std::string RunDir(const std::string& root);            // <root>/run
std::string OdbcDir(const std::string& root);           // <root>/odbc (ODBCSYSINI)
std::string LogDir(const std::string& root);            // <root>/log

// Creates the directory and its parents with the given mode; true when it
// exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace kestrel::platform
