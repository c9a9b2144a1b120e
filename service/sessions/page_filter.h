// The page filter: which request paths open a page session of their own and
// which are parts of the current page (pictures, scripts), by the mode of
// "HttpData" and its patterns.
//
//   mode 0  only "/" is a page
//   mode 1  "/", a path ending in "/" or without a ".", or one containing a
//           pattern (the patterns name pages)
//   mode 2  "/", a path ending in "/" or without a ".", or one containing no
//           pattern (the patterns name parts)
//   mode 3  every path
//   other   no path
//
// Patterns are plain, case-sensitive substrings, tested on the lower-cased
// path that the request reader leaves.
#pragma once

#include "service/config/settings.h"

namespace kestrel::service {

bool IsPage(int mode, const char (*patterns)[kSettingTextSize], int pattern_count,
            const char* path);

}  // namespace kestrel::service
