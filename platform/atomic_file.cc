/*
 * Writes data to a temporary file named after the process and thread, sets its mode, flushes and
 * closes it, renames it over path, then flushes the directory. Every failure up to the rename
 * unlinks the temporary file and returns an IoError naming the file; a failing directory flush is
 * ignored.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrel::platform {

Status WriteFileAtomically(const std::string& path, std::string_view data, unsigned new_mode) {
  std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(gettid());
  mode_t mode = static_cast<mode_t>(new_mode);
  struct stat st;
  // An existing file's permission, setuid, setgid and sticky bits are kept.
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Status::IoError(tmp + ": " + std::strerror(errno));
  size_t done = 0;
  // Short writes continue from where they stopped, and EINTR retries.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      return Status::IoError(tmp + ": " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // The umask may have taken bits from the mode asked for.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    int e = errno;
    close(fd);
    unlink(tmp.c_str());
    return Status::IoError(tmp + ": " + std::strerror(e));
  }
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return Status::IoError(tmp + ": " + std::strerror(e));
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return Status::IoError(path + ": " + std::strerror(e));
  }
  size_t slash = path.find_last_of('/');
  // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return Status::Ok();
}

}  // namespace kestrel::platform
