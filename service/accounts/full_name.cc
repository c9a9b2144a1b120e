/*
 * Finds a readable name for a program path, from several sources in turn. ProgramFullName tries
 * the PE version resource first, then DebianPackageDescription, which finds the package whose file
 * list holds the path and reads that package's stanza in the status file. Next comes
 * DesktopEntryName, which matches the Exec line of desktop entries, and the file's own name comes
 * last. Every answer passes through Cut.
 */
#include "service/accounts/full_name.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "platform/pe_version.h"

namespace kestrel::service {
namespace {

std::string Cut(std::string text) {
  // Names longer than kMaxFullName (255) keep their first 255 bytes.
  if (text.size() > kMaxFullName) text.resize(kMaxFullName);
  return text;
}

// The last component of a path written with either separator.
std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The names in dir that end with suffix, sorted so that the result does not
// depend on the directory's order.
std::vector<std::string> FilesEndingWith(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (EndsWith(name, suffix)) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool FileHasLine(const std::string& file, const std::string& line) {
  std::ifstream in(file);
  std::string l;
  while (std::getline(in, l)) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace

std::string DebianPackageDescription(const std::string& path, const std::string& dpkg_dir) {
  if (path.empty() || path[0] != '/') return {};
  std::string info = dpkg_dir + "/info";
  std::string package;
  for (const std::string& list : FilesEndingWith(info, ".list")) {
    // The first list in sorted order that holds the path as a whole line wins; ".list" (5
    // characters) is then cut off its name.
    if (FileHasLine(info + "/" + list, path)) {
      package = list.substr(0, list.size() - 5);
      break;
    }
  }
  if (package.empty()) return {};
  // A multi-arch package's list is named package:architecture.
  std::string arch;
  // "tool:amd64.list", for example, gives the package tool and the architecture amd64.
  if (size_t colon = package.find(':'); colon != std::string::npos) {
    arch = package.substr(colon + 1);
    package.resize(colon);
  }
  std::ifstream status(dpkg_dir + "/status");
  std::string line, name, architecture, description;
  auto matches = [&] {
    return name == package && !description.empty() && (arch.empty() || architecture == arch);
  };
  // A stanza ends at an empty line, where it is checked and the fields reset; the last stanza,
  // with no empty line after it, is checked after the loop.
  while (std::getline(status, line)) {
    if (line.empty()) {
      if (matches()) return Cut(description);
      name.clear();
      architecture.clear();
      description.clear();
    } else if (line.rfind("Package: ", 0) == 0) {
      name = line.substr(9);
    } else if (line.rfind("Architecture: ", 0) == 0) {
      architecture = line.substr(14);
    } else if (line.rfind("Description: ", 0) == 0) {
      // Only the first Description line is taken; continuation lines begin with a space and match
      // no prefix.
      description = line.substr(13);
    }
  }
  return matches() ? Cut(description) : std::string();
}

std::string DesktopEntryName(const std::string& path, const std::vector<std::string>& dirs) {
  std::string bare = FileName(path);
  for (const std::string& dir : dirs) {
    for (const std::string& file : FilesEndingWith(dir, ".desktop")) {
      std::ifstream in(dir + "/" + file);
      std::string line, name, exec;
      bool in_entry = false;
      while (std::getline(in, line)) {
        // Name and Exec count only inside the [Desktop Entry] group, so action groups' lines are
        // ignored, and a later line of the same key replaces an earlier one.
        if (!line.empty() && line[0] == '[') {
          in_entry = line == "[Desktop Entry]";
        } else if (in_entry && line.rfind("Name=", 0) == 0) {
          name = line.substr(5);
        } else if (in_entry && line.rfind("Exec=", 0) == 0) {
          exec = line.substr(5);
        }
      }
      // The program is the first word of Exec, possibly quoted.
      std::string program;
      // A quoted Exec gives the text up to the closing quote: "\"/opt/my app/run\" %U" gives
      // /opt/my app/run; otherwise the first word is taken, so "app %u" gives app.
      if (!exec.empty() && exec[0] == '"') {
        size_t end = exec.find('"', 1);
        program = exec.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      } else {
        program = exec.substr(0, exec.find(' '));
      }
      // A program named with a slash must equal the path; a bare program name matches the path's
      // last component.
      bool names_file = program == path || (program.find('/') == std::string::npos &&
                                            !program.empty() && program == bare);
      if (names_file && !name.empty()) return Cut(name);
    }
  }
  return {};
}

std::string ProgramFullName(const std::string& path, const FullNameSources& sources) {
  std::vector<platform::VersionString> found = platform::ReadFileDescriptionsFromPath(path);
  if (!found.empty()) return Cut(found.back().text);
  if (std::string d = DebianPackageDescription(path, sources.dpkg_dir); !d.empty()) return d;
  if (std::string n = DesktopEntryName(path, sources.application_dirs); !n.empty()) return n;
  return Cut(FileName(path));
}

}  // namespace kestrel::service
