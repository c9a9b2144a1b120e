/*
 * Asks the configured update host for a version number and reports it only when it is newer than
 * the installed one. No host, or a failed Open or Get, gives 0.
 */
#include "console/core/update_check.h"

#include "platform/inet.h"
#include "platform/text_number.h"

namespace kestrel::console {

long NewerVersion(const std::string& answer, const std::string& installed) {
  // AtoL reads the leading number of each text. For example, the answer "27" gives 27 against
  // installed "26", and 0 against "27".
  long offered = platform::AtoL(answer.c_str());
  return offered > platform::AtoL(installed.c_str()) ? offered : 0;
}

long CheckForUpdate(const ConsoleSettings& settings) {
  if (settings.update_host.empty()) return 0;
  platform::InetConnection conn;
  int error = 0;
  if (!conn.Open(kUpdateAgent, settings.update_host, settings.update_port, settings.update_ca_file,
                 &error)) {
    return 0;
  }
  std::string answer;
  if (!conn.Get(kUpdatePath, kUpdateHeaders, kUpdateAnswerMax, &answer, &error)) return 0;
  return NewerVersion(answer, settings.version);
}

}  // namespace kestrel::console
