// The check for a newer version of the console: asks the update host (the
// category service's host) for "/nestupdate/version.txt" over HTTPS and
// compares the leading decimal number of the answer with the registry value
// "version". Touches neither the database nor the call interface, so it runs
// on a thread of its own.
#pragma once

#include <string>

#include "console/core/console_settings.h"

namespace kestrel::console {

inline constexpr char kUpdatePath[] = "/nestupdate/version.txt";
inline constexpr char kUpdateAgent[] = "Kestrel";
inline constexpr char kUpdateHeaders[] =
    "Content-Type: application/x-www-form-urlencoded\r\nAccept-Language:ru\r\n"
    "Accept-Encoding:gzip, deflate";
inline constexpr size_t kUpdateAnswerMax = 1000;

// The number in the answer when it is greater than the installed one; 0 when
// there is no update host, the request cannot be made, or the answer is not
// newer.
long CheckForUpdate(const ConsoleSettings& settings);

// The comparison alone: the answer's leading number when it is greater than
// the installed version's, else 0.
long NewerVersion(const std::string& answer, const std::string& installed);

}  // namespace kestrel::console
