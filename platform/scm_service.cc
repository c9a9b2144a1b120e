/*
 * Runs the service side of one process from a single global record: the service's name, file
 * paths, last status, control handler, observer and the write end of a wake pipe, all guarded by
 * its mutex. Dispatch blocks SIGTERM and SIGINT, makes the control socket, fills the record,
 * starts the service's main on a detached thread, and then polls the socket, a signalfd and the
 * wake pipe until the status reads STOPPED. The service must call RegisterControlHandler with the
 * dispatched name. Each ReportServiceStatus publishes the status, and reporting STOPPED writes to
 * the wake pipe so the poll returns at once.
 */
#include "platform/scm_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fd_io.h"
#include "platform/instance.h"
#include "platform/local_time.h"

namespace kestrel::platform {

// The only object a handle ever points to. wake_write stays -1 outside Dispatch, so
// ReportServiceStatus then skips the wake write.
struct ServiceStatusHandleTag {
  std::mutex mu;
  std::string name;
  std::string status_path;
  std::string history_path;
  ServiceStatus status;
  ControlHandlerFunction handler = nullptr;
  StatusObserver observer = nullptr;
  int wake_write = -1;
};

namespace {

ServiceStatusHandleTag g_service;
// Set at the start of Dispatch and never cleared, so a process dispatches at most once; later
// calls return false or 2, even after a failed attempt.
bool g_dispatching = false;

ServiceStatus CurrentStatus() {
  std::lock_guard<std::mutex> lock(g_service.mu);
  return g_service.status;
}

ControlHandlerFunction CurrentHandler() {
  std::lock_guard<std::mutex> lock(g_service.mu);
  return g_service.handler;
}

// Whether a control may reach the handler in the current state; 0 when yes.
uint32_t CheckControl(uint32_t control, const ServiceStatus& s) {
  // Only STOP is checked against the state and the accepted controls; PAUSE, INTERROGATE and
  // SHUTDOWN pass whenever the service is not STOPPED. Example: RUNNING with controls_accepted 0
  // and control 1 yields 1052.
  if (s.current_state == kServiceStopped) return kErrorServiceNotActive;
  if (control == kControlStop) {
    if (s.current_state == kServiceStopPending) return kErrorServiceCannotAcceptCtrl;
    if (!(s.controls_accepted & kAcceptStop)) return kErrorInvalidServiceControl;
  }
  return 0;
}

void Deliver(uint32_t control) {
  // The handler is read under the lock but called outside it, so it may call ReportServiceStatus,
  // which takes the same non-recursive mutex.
  ControlHandlerFunction handler = CurrentHandler();
  if (handler != nullptr) handler(control);
}

void ServeControlConnection(int listen_fd) {
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Each read on the connection waits at most two seconds, so a client that connects and sends
  // nothing cannot stall the only thread serving controls for long.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint32_t control = 0;
  if (ReadFull(fd, &control, sizeof control)) {
    uint32_t reply = CheckControl(control, CurrentStatus());
    // The reply is sent only after the handler has returned, so a client that reads the status
    // next sees what the handler reported. A reply of 0 is sent even when no handler is
    // registered.
    if (reply == 0) Deliver(control);
    WriteFull(fd, &reply, sizeof reply);
  }
  close(fd);
}

int MakeControlSocket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Removes a socket left by an earlier process; bind would fail on the existing path.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // umask is process-wide. It is changed here before the service's thread exists, and bind creates
  // the socket owner-only.
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  // A folder given to the site's administrators' group (set-group-id) gave
  // the socket its group: its members may send controls too.
  struct stat dir;
  std::string folder = path.substr(0, path.rfind('/'));
  if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID) != 0) chmod(path.c_str(), 0660);
  return fd;
}

// Runs entry's main function on a thread of its own and serves controls on
// this one until it reports STOPPED. False when it could not begin.
bool Dispatch(const ServiceTableEntry& entry, StatusObserver observer) {
  g_dispatching = true;

  std::string root = InstanceRoot();
  ServicePaths paths = PathsForService(root, entry.name);

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  // Must come before the service's thread starts so that thread inherits the mask. signalfd only
  // reports blocked signals. With SIGPIPE ignored, a reply to a client that already hung up fails
  // with EPIPE instead of killing the process.
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int sig_fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  int listen_fd = MakeControlSocket(paths.control);
  if (listen_fd < 0 || sig_fd < 0) return false;

  {
    std::lock_guard<std::mutex> lock(g_service.mu);
    g_service.name = entry.name;
    g_service.status_path = paths.status;
    if (MakeDirs(LogDir(root)))
      g_service.history_path = LogDir(root) + "/" + entry.name + ".status.log";
    // START_PENDING lets non-STOP controls through before main's first report.
    g_service.status.current_state = kServiceStartPending;
    g_service.status.process_id = getpid();
    g_service.wake_write = wake[1];
    g_service.observer = observer;
  }

  // Static because the detached thread keeps using argv after Dispatch returns.
  static char* argv[2];
  static std::string name_copy;
  name_copy = entry.name;
  argv[0] = name_copy.data();
  argv[1] = nullptr;
  ServiceMainFunction main_fn = entry.main;
  std::thread([main_fn] { main_fn(1, argv); }).detach();

  for (;;) {
    // The state is rechecked before every poll. The one-second timeout bounds the delay if a wake
    // byte comes before the poll.
    if (CurrentStatus().current_state == kServiceStopped) break;
    pollfd fds[3] = {{listen_fd, POLLIN, 0}, {sig_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int n = poll(fds, 3, 1000);
    // EINTR retries; any other poll error ends serving, and Dispatch still returns true.
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      // The signalfd is non-blocking, so this drains every queued signal. Each one delivers
      // SHUTDOWN unless the service is already stopping or stopped.
      while (read(sig_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        ServiceStatus s = CurrentStatus();
        if (s.current_state != kServiceStopped && s.current_state != kServiceStopPending) {
          Deliver(kControlShutdown);
        }
      }
    }
    if (fds[2].revents & POLLIN) {
      char drain[64];
      // The bytes carry no data; draining them only re-arms the pipe so the loop can recheck the
      // state.
      while (read(wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) ServeControlConnection(listen_fd);
  }
  close(listen_fd);
  unlink(paths.control.c_str());
  return true;
}

}  // namespace

bool RunServiceDispatcher(const ServiceTableEntry& entry) {
  const char* svc = std::getenv(kEnvServiceName);
  const char* lock_fd_text = std::getenv(kEnvLockFd);
  if (g_dispatching || svc == nullptr || lock_fd_text == nullptr || entry.name == nullptr ||
      std::strcmp(svc, entry.name) != 0) {
    return false;
  }
  int lock_fd = std::atoi(lock_fd_text);
  // atoi yields 0 for non-numeric text; F_GETFD fails unless the descriptor is open.
  if (lock_fd < 0 || fcntl(lock_fd, F_GETFD) < 0) return false;
  // The lock marks this process alive; children must not inherit it.
  fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  // Unset so programs the service starts are not taken for the dispatched service.
  unsetenv(kEnvServiceName);
  unsetenv(kEnvLockFd);
  return Dispatch(entry, nullptr);
}

int RunServiceInForeground(const ServiceTableEntry& entry, StatusObserver observer) {
  if (g_dispatching || entry.name == nullptr) return 2;
  // Under the stand-in its client makes the folder of the service's files;
  // here the service does.
  std::string control = PathsForService(InstanceRoot(), entry.name).control;
  if (!MakeDirs(control.substr(0, control.rfind('/')))) return 2;
  if (!Dispatch(entry, observer)) return 2;
  // Example: a final win32_exit_code of 1066 returns 1.
  return CurrentStatus().win32_exit_code == 0 ? 0 : 1;
}

ServiceStatusHandle RegisterControlHandler(const char* name, ControlHandlerFunction handler) {
  std::lock_guard<std::mutex> lock(g_service.mu);
  if (!g_dispatching || name == nullptr || g_service.name != name) return nullptr;
  g_service.handler = handler;
  return &g_service;
}

bool ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  if (handle != &g_service) return false;
  std::lock_guard<std::mutex> lock(g_service.mu);
  g_service.status = status;
  // The caller's process_id is always replaced.
  g_service.status.process_id = getpid();
  if (!g_service.history_path.empty()) {
    // Every report, in order, for administrators and tests; written before
    // the status file so a reader that sees a state finds its line too.
    int fd = open(g_service.history_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::string line = FormatStatusHistoryLine(CurrentEpochSeconds(), g_service.status);
      ssize_t n = write(fd, line.data(), line.size());
      (void)n;
      close(fd);
    }
  }
  // The observer runs under the mutex, so it must not call ReportServiceStatus. The result
  // reflects only the status file; history write failures are ignored.
  bool ok = WriteStatusFile(g_service.status_path, g_service.status);
  if (g_service.observer != nullptr) g_service.observer(g_service.status);
  if (status.current_state == kServiceStopped && g_service.wake_write >= 0) {
    char c = 1;
    ssize_t n = write(g_service.wake_write, &c, 1);
    (void)n;
  }
  return ok;
}

}  // namespace kestrel::platform
