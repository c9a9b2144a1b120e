/*
 * Decides whether a request path starts a page session, by a numeric mode and plain substring
 * patterns; IsPage combines the plain-page test with the pattern search.
 */
#include "service/sessions/page_filter.h"

#include <cstring>

namespace kestrel::service {
namespace {

// "/", a directory, or a name without an extension.
bool PlainPage(const char* path) {
  // An empty path has no '.', so it counts as plain; "/docs/" is plain and "/img/a.png" is not.
  size_t n = std::strlen(path);
  if (std::strcmp(path, "/") == 0) return true;
  if (n > 0 && path[n - 1] == '/') return true;
  return std::strchr(path, '.') == nullptr;
}

bool ContainsPattern(const char (*patterns)[kSettingTextSize], int count, const char* path) {
  for (int i = 0; i < count; ++i) {
    if (std::strstr(path, patterns[i]) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool IsPage(int mode, const char (*patterns)[kSettingTextSize], int pattern_count,
            const char* path) {
  switch (mode) {
    case 0:
      return std::strcmp(path, "/") == 0;
    case 1:
      return PlainPage(path) || ContainsPattern(patterns, pattern_count, path);
    // With no patterns the search always fails, so mode 2 takes every path as a page and mode 1
    // only plain ones.
    case 2:
      return PlainPage(path) || !ContainsPattern(patterns, pattern_count, path);
    case 3:
      return true;
    default:
      return false;
  }
}

}  // namespace kestrel::service
