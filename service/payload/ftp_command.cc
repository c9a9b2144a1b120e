/*
 * Finds the file name in one FTP control message and returns it as a view into the payload itself,
 * so the name is valid only as long as the payload is.
 */
#include "service/payload/ftp_command.h"

#include <strings.h>
#include <cstring>

namespace kestrel::service {

bool ReadFtpFileName(const char* payload, size_t size, std::string_view* name) {
  if (payload == nullptr) return false;
  std::string_view text(payload, strnlen(payload, size));
  if (text.size() < 5) return false;
  char terminator;
  if (strncasecmp(payload, "retr", 4) == 0 || strncasecmp(payload, "stor", 4) == 0) {
    terminator = '\r';
  } else if (text.starts_with("257 ")) {
    terminator = '"';
  } else {
    return false;
  }
  // For "RETR a.txt\r\n" the carriage return is at 10, so the name is bytes 5 to 9, "a.txt".
  size_t end = text.find(terminator, 5);
  if (end == std::string_view::npos) return false;
  std::string_view found = text.substr(5, end - 5);
  if (found.size() > kMaxFtpNameLength) found = found.substr(0, kMaxFtpNameLength);
  *name = found;
  return true;
}

}  // namespace kestrel::service
