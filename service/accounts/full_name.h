// The full name the service gives a program it registers by itself, from
// the program's path, taken from the first of these that has one:
//   1. the "FileDescription" of the file's version resource when the file
//      is a PE image (the last translation that has one);
//   2. the short description of the Debian package that owns the file, read
//      from the package database's file lists and status file;
//   3. the Name of a desktop entry whose Exec names the file (by its path,
//      or by its bare name);
//   4. the file's name.
// At most kMaxFullName characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrel::service {

inline constexpr size_t kMaxFullName = 255;

// Where the sources live (tests point them at fixtures).
struct FullNameSources {
  std::string dpkg_dir = "/var/lib/dpkg";
  std::vector<std::string> application_dirs = {"/usr/share/applications",
                                               "/usr/local/share/applications"};
};

std::string ProgramFullName(const std::string& path, const FullNameSources& sources = {});

// The single sources, empty when they have nothing for the path.
std::string DebianPackageDescription(const std::string& path, const std::string& dpkg_dir);
std::string DesktopEntryName(const std::string& path, const std::vector<std::string>& dirs);

}  // namespace kestrel::service
