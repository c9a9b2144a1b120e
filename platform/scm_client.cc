/*
 * Manages services recorded in an instance root's registry file, each with a lock file, a status
 * file and a control socket taken from PathsForService. Create and Delete add or remove the
 * service key under the registry's exclusive lock. Start double-forks a detached process that
 * takes an open-file-description write lock on the lock file and keeps it across exec, so
 * ProcessAlive can test liveness by probing that lock. Query merges the status file with that
 * test, Control sends one 32-bit code over the socket and reads one 32-bit reply, and
 * WaitWhilePending polls Query until a pending state ends or stops making progress.
 */
#include "platform/scm_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/scm_service.h"
#include "platform/tick.h"

extern char** environ;

namespace kestrel::platform {
namespace {

ScmResult Error(uint32_t code, std::string msg) { return ScmResult{code, std::move(msg)}; }

// WaitWhilePending ends its inner poll when state, check point or wait hint changes; other fields
// are ignored.
bool SameStatus(const ServiceStatus& a, const ServiceStatus& b) {
  return a.current_state == b.current_state && a.check_point == b.check_point &&
         a.wait_hint == b.wait_hint;
}

}  // namespace

ServiceControlManager::ServiceControlManager(std::string root) : root_(std::move(root)) {}
ServiceControlManager::ServiceControlManager() : root_(InstanceRoot()) {}

// Maps registry errors to service errors. A damaged file gives kErrorBadDb, an unreadable file
// gives kErrorAccessDenied or EIO, and a missing key or a missing or empty ImagePath string gives
// kErrorServiceDoesNotExist.
ScmResult ServiceControlManager::ImagePath(const std::string& name, std::string* path) {
  Registry reg(RegistryFilePath(root_));
  RegKey key;
  Status s = reg.OpenKey(ServiceRegistryKey(name), RegAccess::kRead, &key);
  if (s.IsMalformed()) return Error(kErrorBadDb, "the registry is damaged: " + s.message());
  if (!s.ok() && !s.IsNotFound()) {
    // The file is there but cannot be read: say why, not "not installed".
    if (access(reg.file_path().c_str(), R_OK) != 0 && errno == EACCES) {
      return Error(kErrorAccessDenied, "access denied: cannot read " + reg.file_path());
    }
    return Error(EIO, "cannot read the registry: " + s.message());
  }
  if (!s.ok()) return Error(kErrorServiceDoesNotExist, "service " + name + " is not installed");
  s = key.QueryString("ImagePath", path);
  if (!s.ok() || path->empty()) {
    return Error(kErrorServiceDoesNotExist, "service " + name + " has no program path");
  }
  return {};
}

// The running service holds a write lock on the whole file. Asking F_OFD_GETLK about a whole-file
// write lock reports any conflicting lock, so an l_type other than F_UNLCK means the process is
// alive. A missing lock file or a failing fcntl counts as not alive.
bool ServiceControlManager::ProcessAlive(const std::string& lock_path) {
  int fd = open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool alive = false;
  if (fcntl(fd, F_OFD_GETLK, &fl) == 0) alive = fl.l_type != F_UNLCK;
  close(fd);
  return alive;
}

ScmResult ServiceControlManager::Create(const std::string& name, const std::string& program_path) {
  // Separators and spaces are refused because the name is placed into a registry key path.
  if (name.empty() || name.find_first_of("/\\ ") != std::string::npos) {
    return Error(kErrorServiceDoesNotExist, "invalid service name: '" + name + "'");
  }
  std::string path = program_path;
  if (path.empty()) return Error(EINVAL, "empty program path");
  // A relative program path is made absolute now, because the started process later changes to the
  // instance root.
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return Error(errno, "cannot read working directory");
    path = std::string(cwd) + "/" + path;
  }
  if (!MakeDirs(root_)) return Error(errno, "cannot create instance root " + root_);
  Registry reg(RegistryFilePath(root_));
  bool existed = false;
  // The existence check sits inside the edit, under the exclusive lock, so two concurrent calls
  // cannot both add the key. Failed makes Update skip the write, and the flag tells the caller
  // why.
  Status s = reg.Update([&](RegistryDocument* doc) {
    std::string key = std::string(kLocalMachine) + "\\" + ServiceRegistryKey(name);
    if (doc->FindKey(key) != nullptr) {
      existed = true;
      return Status::Failed("exists");
    }
    RegKeyData* k = doc->CreateKey(key);
    k->values.push_back(RegValue{"ImagePath", RegType::kSz, path, 0});
    k->values.push_back(RegValue{"Type", RegType::kDword, {}, kServiceWin32OwnProcess});
    return Status::Ok();
  });
  if (existed) return Error(kErrorServiceExists, "service " + name + " already exists");
  if (!s.ok()) return Error(EIO, s.message());
  return {};
}

ScmResult ServiceControlManager::Delete(const std::string& name) {
  // A running service keeps its registration: without it nothing could
  // stop the process any more. The check runs under the registry's write
  // lock, beside the removal.
  ServicePaths paths = PathsForService(root_, name);
  // A process that has reported STOPPED may still be on its way out; give
  // it a moment, as Start does.
  ServiceStatus last;
  // Waits at most 200 × 50 ms = 10 s, and only while the lock is still held but the status already
  // says STOPPED; a running or absent process ends the loop at once.
  for (int i = 0; i < 200 && ProcessAlive(paths.lock) && ReadStatusFile(paths.status, &last) &&
                  last.current_state == kServiceStopped;
       ++i) {
    SleepMs(50);
  }
  Registry reg(RegistryFilePath(root_));
  bool running = false;
  bool missing = false;
  Status s = reg.Update([&](RegistryDocument* doc) {
    std::string key = std::string(kLocalMachine) + "\\" + ServiceRegistryKey(name);
    if (doc->FindKey(key) == nullptr) {
      missing = true;
      return Status::Failed("missing");
    }
    if (ProcessAlive(paths.lock)) {
      running = true;
      return Status::Failed("running");
    }
    doc->DeleteKeyTree(key);
    return Status::Ok();
  });
  if (missing) return Error(kErrorServiceDoesNotExist, "service " + name + " is not installed");
  if (running) {
    return Error(kErrorServiceAlreadyRunning,
                 "service " + name + " is running; stop it before deleting it");
  }
  if (!s.ok()) return Error(EIO, s.message());
  return {};
}

ScmResult ServiceControlManager::Query(const std::string& name, ServiceStatus* out) {
  std::string image;
  ScmResult r = ImagePath(name, &image);
  if (!r.ok()) return r;
  ServicePaths paths = PathsForService(root_, name);
  ServiceStatus s;
  bool have = ReadStatusFile(paths.status, &s);
  bool alive = ProcessAlive(paths.lock);
  if (!have) s = ServiceStatus{};
  // A missing status file reads as a default status. If no process holds the lock while the state
  // is not STOPPED, the process has ended, and the status is reported as STOPPED with
  // kErrorProcessAborted.
  if (!alive && s.current_state != kServiceStopped) {
    // The process ended without reporting STOPPED.
    s.current_state = kServiceStopped;
    s.win32_exit_code = kErrorProcessAborted;
    s.service_specific_exit_code = 0;
    s.controls_accepted = 0;
    s.check_point = 0;
    s.wait_hint = 0;
  }
  // A process id is reported only while the lock is held, so Control treats a dead service as not
  // running.
  if (!alive) s.process_id = 0;
  *out = s;
  return {};
}

ScmResult ServiceControlManager::Start(const std::string& name) {
  std::string image;
  ScmResult r = ImagePath(name, &image);
  if (!r.ok()) return r;
  std::string run = RunDir(root_);
  std::string logs = LogDir(root_);
  if (!MakeDirs(run) || !MakeDirs(logs)) return Error(errno, "cannot create " + run);
  ServicePaths paths = PathsForService(root_, name);
  // A process that has reported STOPPED may still be on its way out; give it
  // a moment rather than refusing a stop-then-start sequence.
  ServiceStatus last;
  for (int i = 0; i < 200 && ProcessAlive(paths.lock) && ReadStatusFile(paths.status, &last) &&
                  last.current_state == kServiceStopped;
       ++i) {
    SleepMs(50);
  }
  if (ProcessAlive(paths.lock)) {
    return Error(kErrorServiceAlreadyRunning, "service " + name + " is already running");
  }

  // Everything the child needs is prepared here: after fork only
  // async-signal-safe calls are made.
  int lock_fd = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd < 0) return Error(errno, paths.lock + ": " + std::strerror(errno));
  std::string out_path = logs + "/" + name + ".out";
  std::string status_tmp = paths.status + ".start";
  ServiceStatus pending;
  pending.current_state = kServiceStartPending;
  pending.wait_hint = 2000;
  // The child appends its own process id to this text.
  std::string pending_text = FormatStatusFile(pending);
  // Keeps everything up to and including the last space, dropping the final field that follows it.
  pending_text.resize(pending_text.rfind(' ') + 1);
  ServiceStatus failed;
  failed.win32_exit_code = 2;  // the program file could not be run
  std::string failed_text = FormatStatusFile(failed);

  // Inherited KESTREL_HOME, ODBCSYSINI and KESTREL_SCM_ variables are dropped and the instance's
  // own values are appended, so the child sees each only once.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("KESTREL_HOME=") || v.starts_with("ODBCSYSINI=") ||
        v.starts_with("KESTREL_SCM_")) {
      continue;
    }
    env_strings.emplace_back(v);
  }
  env_strings.push_back("KESTREL_HOME=" + root_);
  env_strings.push_back("ODBCSYSINI=" + OdbcDir(root_));
  env_strings.push_back(std::string(kEnvServiceName) + "=" + name);
  // The descriptor number goes through the environment; the descriptor itself survives exec only
  // because the grandchild clears FD_CLOEXEC on it before execve.
  env_strings.push_back(std::string(kEnvLockFd) + "=" + std::to_string(lock_fd));
  // envp and argv point into env_strings and argv0, which are built before fork and stay valid in
  // the child's copy of memory.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string argv0 = image;
  char* argv[] = {argv0.data(), nullptr};

  int report[2];
  // The pipe is close-on-exec: a successful execve closes the grandchild's write end, so the
  // parent reads end of file with no message. A failure first writes 'R', or 'E' followed by
  // errno.
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(lock_fd);
    return Error(errno, "pipe");
  }
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(lock_fd);
    close(report[0]);
    close(report[1]);
    return Error(e, "fork failed");
  }
  if (child == 0) {
    // setsid detaches from the caller's session. The second fork lets the intermediate child exit
    // at once, so the service is not the caller's child and the parent's waitpid returns quickly.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait: if another process holds the lock, the service is running, which
    // is reported as 'R'. The lock belongs to the open file description, so it stays with the
    // service across exec.
    if (fcntl(lock_fd, F_OFD_SETLK, &fl) != 0) {
      char c = 'R';
      ssize_t n = write(report[1], &c, 1);
      (void)n;
      _exit(1);
    }
    // The first status: START_PENDING until the program reports.
    int sfd = open(status_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sfd >= 0) {
      char digits[24];
      size_t len = 0;
      // Digits are made by hand to keep to async-signal-safe calls: process id 4213 gives "3124",
      // which is reversed into "4213\n".
      for (long v = static_cast<long>(getpid()); v > 0 && len < sizeof digits - 1; v /= 10) {
        digits[len++] = static_cast<char>('0' + v % 10);
      }
      char line[24];
      for (size_t i = 0; i < len; ++i) line[i] = digits[len - 1 - i];
      line[len++] = '\n';
      ssize_t n = write(sfd, pending_text.data(), pending_text.size());
      n = write(sfd, line, len);
      (void)n;
      close(sfd);
      // The temporary file plus rename means readers see either the old status or the complete new
      // one.
      rename(status_tmp.c_str(), paths.status.c_str());
    }
    // Clearing FD_CLOEXEC lets the lock descriptor, and with it the lock, pass into the new
    // program.
    fcntl(lock_fd, F_SETFD, 0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (chdir(root_.c_str()) != 0) {
      // Stay where we are; the service does not depend on it.
    }
    // A blocked signal mask and an ignored SIGPIPE would carry across execve, so both are reset
    // for the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv, envp.data());
    // Reached only when execve failed: the status becomes the failed text and errno goes to the
    // parent in the 'E' message.
    int e = errno;
    sfd = open(status_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sfd >= 0) {
      ssize_t n = write(sfd, failed_text.data(), failed_text.size());
      (void)n;
      close(sfd);
      rename(status_tmp.c_str(), paths.status.c_str());
    }
    char msg[1 + sizeof e];
    msg[0] = 'E';
    std::memcpy(msg + 1, &e, sizeof e);
    ssize_t n = write(report[1], msg, sizeof msg);
    (void)n;
    _exit(127);
  }
  close(report[1]);
  close(lock_fd);
  // Reaps the intermediate child, which also held the pipe's write end until it exited.
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // At most one tag byte plus an int is read; end of file with nothing read means execve
  // succeeded.
  char reply[1 + sizeof(int)] = {};
  size_t got = 0;
  for (;;) {
    ssize_t n = read(report[0], reply + got, sizeof reply - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof reply) break;
  }
  close(report[0]);
  if (got >= 1 && reply[0] == 'R') {
    return Error(kErrorServiceAlreadyRunning, "service " + name + " is already running");
  }
  if (got >= 1 && reply[0] == 'E') {
    int e = 0;
    std::memcpy(&e, reply + 1, sizeof e);
    return Error(2, "cannot run " + image + ": " + std::strerror(e));
  }
  // A nonzero exit of the intermediate child means its second fork failed.
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) return Error(ECHILD, "cannot start " + name);
  return {};
}

ScmResult ServiceControlManager::Control(const std::string& name, uint32_t control,
                                         ServiceStatus* out) {
  ServiceStatus s;
  ScmResult r = Query(name, &s);
  if (!r.ok()) return r;
  // A status without a live process is still returned in *out, alongside kErrorServiceNotActive.
  if (s.process_id == 0 || s.current_state == kServiceStopped) {
    *out = s;
    return Error(kErrorServiceNotActive, "service " + name + " is not running");
  }
  ServicePaths paths = PathsForService(root_, name);
  sockaddr_un addr{};
  // sun_path must hold the path and its terminating zero, hence >= rather than >.
  if (paths.control.size() >= sizeof addr.sun_path) {
    return Error(ENAMETOOLONG, "control socket path too long: " + paths.control);
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, paths.control.c_str(), paths.control.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(errno, "socket");
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // *out is refreshed even on failure, so the caller sees the state after the attempt.
    Query(name, out);
    return Error(kErrorServiceNotActive, "service " + name + " does not answer controls");
  }
  // The handler may take a while (a stop sequence sleeps); wait up to 30 s.
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint32_t reply = 0;
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_WAITALL waits for all four reply
  // bytes, and the receive timeout turns a long wait into EAGAIN or EWOULDBLOCK.
  bool sent = send(fd, &control, sizeof control, MSG_NOSIGNAL) == sizeof control;
  ssize_t got = 0;
  if (sent) {
    do {
      got = recv(fd, &reply, sizeof reply, MSG_WAITALL);
    } while (got < 0 && errno == EINTR);
  }
  // errno is saved before close and Query can change it.
  int e = errno;
  close(fd);
  Query(name, out);
  if (!sent) return Error(kErrorServiceNotActive, "service " + name + " does not answer controls");
  if (got != static_cast<ssize_t>(sizeof reply)) {
    if (got < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
      return Error(kErrorServiceRequestTimeout, "service " + name + " did not answer in time");
    }
    // The service ended while handling the control (a stop can do that).
    return {};
  }
  // A nonzero reply is the service's own error code and becomes the result code.
  if (reply != 0) {
    return Error(reply, "service " + name + " refused control " + std::to_string(control));
  }
  return {};
}

ScmResult ServiceControlManager::WaitWhilePending(const std::string& name, uint32_t pending,
                                                  ServiceStatus* out) {
  ServiceStatus s;
  ScmResult r = Query(name, &s);
  if (!r.ok()) return r;
  // Ticks are 32-bit, and the unsigned difference stays correct across a wrap of the counter.
  uint32_t start = GetTickCount32();
  uint32_t old_check_point = s.check_point;
  while (s.current_state == pending) {
    // Each round polls for a tenth of the wait hint, clamped to 1–10 s: a hint of 2000 ms gives
    // 200, raised to 1000 ms, and 300000 ms gives 30000, lowered to 10000 ms. Polling every 50 ms,
    // a round ends early on any status change.
    uint32_t wait = std::clamp<uint32_t>(s.wait_hint / 10, 1000, 10000);
    uint32_t waited = 0;
    ServiceStatus now = s;
    while (waited < wait) {
      SleepMs(50);
      waited += 50;
      r = Query(name, &now);
      if (!r.ok()) return r;
      if (!SameStatus(now, s)) break;
    }
    s = now;
    // A rising check point shows progress and restarts the timer. Otherwise waiting ends once more
    // than wait_hint ms pass without progress, and the last status is returned with success even
    // if it is still pending.
    if (s.check_point > old_check_point) {
      start = GetTickCount32();
      old_check_point = s.check_point;
    } else if (GetTickCount32() - start > s.wait_hint) {
      break;
    }
  }
  *out = s;
  return {};
}

}  // namespace kestrel::platform
