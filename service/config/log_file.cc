/*
 * Turns UTF-8 text into timestamped Windows-1251 entries and appends each one to a log file under
 * the registry's "path" prefix. FormatLogEntry builds the bytes through ToWindows1251, and
 * AppendLogLine opens, writes and closes the file once per entry under one process-wide lock.
 */
#include "service/config/log_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <mutex>

#include "platform/local_time.h"
#include "service/config/settings.h"

namespace kestrel::service {

std::string ToWindows1251(const std::string& utf8) {
  std::string out;
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  // Windows-1251 uses one byte per character and UTF-8 uses at least one, so the output never
  // needs more bytes than the input.
  out.resize(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1)) break;
    if (out_left == 0) break;
    // A character without a Windows-1251 form, or broken UTF-8: write '?'
    // and skip the rest of that sequence.
    *dst++ = '?';
    --out_left;
    ++in;
    --in_left;
    // Skips the continuation bytes of the rejected sequence, so a three-byte character yields a
    // single '?'.
    while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
      ++in;
      --in_left;
    }
  }
  out.resize(out.size() - out_left);
  iconv_close(cd);
  return out;
}

std::string FormatLogEntry(const std::string& text) {
  std::string entry = platform::FormatLocalTime("%d.%m.%Y %H:%M:%S  ", 127);
  std::string body = ToWindows1251(text);
  // The stamp takes 21 bytes, so the body keeps at most 999 - 2 - 21 = 976 bytes, which leaves
  // room for CR LF.
  size_t room = kMaxLogEntry - 2 - entry.size();
  if (body.size() > room) body.resize(room);
  entry += body;
  entry += "\r\n";
  return entry;
}

void AppendLogLine(const platform::Registry& registry, const char* file_name,
                   const std::string& text) {
  char path[kSettingTextSize];
  ReadSettingText(registry, SettingRowNamed("path"), path);
  std::string full = std::string(path) + file_name;
  std::string entry = FormatLogEntry(text);
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = write(fd, entry.data(), entry.size());
  (void)n;
  close(fd);
}

}  // namespace kestrel::service
