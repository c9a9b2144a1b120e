#include "service/accounts/full_name.h"

#include "platform/pe_version.h"

namespace kestrel::service {
namespace {

std::string Cut(std::string text) {
  if (text.size() > kMaxFullName) text.resize(kMaxFullName);
  return text;
}

// The last component of a path written with either separator.
std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ProgramFullName(const std::string& path) {
  std::vector<platform::VersionString> found = platform::ReadFileDescriptionsFromPath(path);
  if (!found.empty()) return Cut(found.back().text);
  return Cut(FileName(path));
}

}  // namespace kestrel::service
