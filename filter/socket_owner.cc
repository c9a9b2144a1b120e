/*
 * Finds the program owning a local socket. Find runs FindSocket, then FindProcess on the inode it
 * yields, then ExecutablePath on the pid; it stops at the first failure and times the netlink step
 * and the /proc steps separately in stats_. Query sends one request per lookup, tagged with a
 * fresh sequence number, and reads replies until one carries that number. FindProcess never checks
 * a pid twice within one search, and through Remember it keeps recent_ ordered so the next search
 * tries the last owners first.
 */
#include "filter/socket_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kestrel::filter {
namespace {

// A monotonic clock, so a change of the system time does not distort the measured spans.
uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// How many of the newest process ids are tried before every process is.
constexpr int32_t kNewestPids = 16;

// Returns 0 when the file cannot be read or parsed, which makes FindProcess skip its newest-pid
// pass.
int32_t LastPid() {
  int fd = open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The zeroed buffer and a read of at most 31 bytes leave a terminating NUL for atoi.
  char buf[32] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 ? std::atoi(buf) : 0;
}

}  // namespace

SocketOwner::~SocketOwner() {
  if (fd_ >= 0) close(fd_);
}

bool SocketOwner::Open(std::string* error) {
  fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd_ < 0) {
    *error = std::string("socket diagnostics unavailable: ") + std::strerror(errno);
    return false;
  }
  // After a second, recv fails and Query returns false instead of blocking the caller.
  timeval tv{1, 0};  // the kernel answers at once; a lost answer must not hang
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return true;
}

bool SocketOwner::Query(uint8_t protocol, uint32_t src, uint16_t sport, uint32_t dst,
                        uint16_t dport, uint64_t* inode, uint32_t* uid) {
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  // A new number per query lets the reply loop skip a late answer to a query that timed out.
  msg.nlh.nlmsg_seq = ++seq_;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = protocol;
  // Every state bit is set, so the lookup matches on the addresses alone, whatever state the
  // socket is in.
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_src[0] = src;
  msg.req.id.idiag_dst[0] = dst;
  msg.req.id.idiag_sport = htons(sport);
  msg.req.id.idiag_dport = htons(dport);
  // No cookie is given, so the kernel identifies the socket by its addresses.
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd_, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return false;
  }
  // Aligned so the nlmsghdr casts below are valid.
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(n);
    // Walks every message in the datagram; when none carries the current number, the outer loop
    // reads again.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != seq_) continue;  // an answer to an earlier, timed out query
      // An error or end message for this query means the kernel has no such socket.
      if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return false;
      }
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      *inode = d->idiag_inode;
      *uid = d->idiag_uid;
      return d->idiag_inode != 0;  // a TIME_WAIT entry has none
    }
  }
}

bool SocketOwner::FindSocket(const FlowKey& key, uint64_t* inode, uint32_t* uid) {
  if (fd_ < 0) return false;
  if (key.protocol == IPPROTO_TCP) {
    return Query(key.protocol, key.local_addr, key.local_port, key.remote_addr, key.remote_port,
                 inode, uid);
  }
  // UDP reads the request's "source" as the sender of a datagram to the
  // socket: the remote end first.
  return Query(key.protocol, key.remote_addr, key.remote_port, key.local_addr, key.local_port,
               inode, uid);
}

// Compares each descriptor's link text with target; readlinkat writes no NUL, so the length must
// match exactly before the bytes are compared. A process that has exited or cannot be read gives
// false.
bool SocketOwner::HoldsInode(int32_t pid, const char* target, size_t target_len) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
  int dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  DIR* dir = fdopendir(dfd);
  if (dir == nullptr) {
    close(dfd);
    return false;
  }
  bool found = false;
  char link[64];
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ssize_t n = readlinkat(dfd, e->d_name, link, sizeof link);
    if (n == static_cast<ssize_t>(target_len) && std::memcmp(link, target, target_len) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Moves pid to the front, dropping the oldest past kRecentPids: recent_ [5, 9, 3] with Remember(3)
// becomes [3, 5, 9].
void SocketOwner::Remember(int32_t pid) {
  auto it = std::find(recent_.begin(), recent_.end(), pid);
  if (it != recent_.end()) recent_.erase(it);
  recent_.insert(recent_.begin(), pid);
  if (recent_.size() > kRecentPids) recent_.pop_back();
}

int32_t SocketOwner::FindProcess(uint64_t inode) {
  // "socket:[" plus at most 20 digits and "]" is 29 bytes, which fits.
  char target[48];
  int len =
      std::snprintf(target, sizeof target, "socket:[%llu]", static_cast<unsigned long long>(inode));
  size_t target_len = static_cast<size_t>(len);
  std::vector<int32_t> tried;
  tried.reserve(kRecentPids + kNewestPids);
  // Non-positive and repeated pids are skipped; every pid tried is recorded so the full /proc scan
  // does not read it again.
  auto attempt = [&](int32_t pid) {
    if (pid <= 0 || std::find(tried.begin(), tried.end(), pid) != tried.end()) return false;
    tried.push_back(pid);
    return HoldsInode(pid, target, target_len);
  };
  for (size_t i = 0; i < recent_.size(); ++i) {
    int32_t pid = recent_[i];
    if (attempt(pid)) {
      Remember(pid);
      return pid;
    }
  }
  int32_t last = LastPid();
  // With last = 1000 this tries 1000 down to 985, sixteen pids.
  for (int32_t pid = last; pid > 0 && pid > last - kNewestPids; --pid) {
    if (attempt(pid)) {
      Remember(pid);
      return pid;
    }
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int32_t owner = 0;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only names made wholly of digits with a positive value are process ids; entries such as
    // "self" are skipped.
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    if (std::find(tried.begin(), tried.end(), static_cast<int32_t>(pid)) != tried.end()) continue;
    if (HoldsInode(static_cast<int32_t>(pid), target, target_len)) {
      owner = static_cast<int32_t>(pid);
      break;
    }
  }
  closedir(proc);
  if (owner != 0) Remember(owner);
  return owner;
}

std::string SocketOwner::ExecutablePath(int32_t pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
  char buf[4096];
  ssize_t n = readlink(path, buf, sizeof buf);
  // A link that fills the buffer may be cut short, so it counts as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  std::string exe(buf, static_cast<size_t>(n));
  constexpr char kDeleted[] = " (deleted)";
  constexpr size_t kDeletedLen = sizeof kDeleted - 1;
  // The length test keeps a path that is nothing but the suffix from being cut to an empty string.
  if (exe.size() > kDeletedLen &&
      exe.compare(exe.size() - kDeletedLen, kDeletedLen, kDeleted) == 0) {
    exe.resize(exe.size() - kDeletedLen);
  }
  return exe;
}

bool SocketOwner::Find(const FlowKey& key, SocketOwnerInfo* out) {
  uint64_t start = NowNs();
  ++stats_.lookups;
  *out = SocketOwnerInfo{};
  bool ok = FindSocket(key, &out->inode, &out->uid);
  uint64_t mid = NowNs();
  stats_.socket_ns += mid - start;
  if (ok) {
    out->pid = FindProcess(out->inode);
    ok = out->pid != 0;
    if (ok) {
      out->exe = ExecutablePath(out->pid);
      ok = !out->exe.empty();
    }
  }
  uint64_t end = NowNs();
  stats_.process_ns += end - mid;
  // Failed lookups count toward the maximum as well.
  stats_.max_ns = std::max(stats_.max_ns, end - start);
  if (ok) ++stats_.found;
  return ok;
}

}  // namespace kestrel::filter
