// The program that owns a local socket, found from the socket's addresses.
//
// Three steps: the kernel's socket diagnostics (NETLINK_SOCK_DIAG, an exact
// lookup by protocol and the four addresses, no dump) give the socket's
// inode; the process holding that inode is found among /proc/PID/fd; its
// executable is /proc/PID/exe. The process search tries, in order, the
// processes that owned the last sockets found (a program that opens many
// connections), the most recently started processes (from the last process
// id the kernel handed out: a short-lived client such as curl), and then
// every process.
//
// Reading another user's /proc/PID/fd and exe needs CAP_SYS_PTRACE (or the
// same user); without it those processes are not found.
//
// Thread safety: one thread per object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/flow_table.h"

namespace kestrel::filter {

struct SocketOwnerInfo {
  uint64_t inode = 0;
  uint32_t uid = 0;
  int32_t pid = 0;
  std::string exe;
};

// Time spent by the lookups, nanoseconds, for reports and benchmarks.
struct SocketOwnerStats {
  uint64_t lookups = 0, found = 0;
  uint64_t socket_ns = 0;   // the netlink step
  uint64_t process_ns = 0;  // the /proc step
  uint64_t max_ns = 0;      // the slowest lookup, whole
};

class SocketOwner {
 public:
  SocketOwner() = default;
  ~SocketOwner();
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;

  // Opens the netlink socket; false with *error when it cannot be made.
  bool Open(std::string* error);
  // The local socket of the flow: its inode and owner's uid; false when the
  // kernel knows no such socket (closed, or not a socket of this host).
  bool FindSocket(const FlowKey& key, uint64_t* inode, uint32_t* uid);
  // The process that holds the socket inode open, or 0.
  int32_t FindProcess(uint64_t inode);
  // Both, and the executable's path; false when any step fails.
  bool Find(const FlowKey& key, SocketOwnerInfo* out);

  // The executable's full path ("" when it cannot be read); " (deleted)" is
  // cut from a replaced file's path.
  static std::string ExecutablePath(int32_t pid);

  const SocketOwnerStats& stats() const { return stats_; }

 private:
  bool Query(uint8_t protocol, uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport,
             uint64_t* inode, uint32_t* uid);
  bool HoldsInode(int32_t pid, const char* target, size_t target_len);
  void Remember(int32_t pid);

  int fd_ = -1;
  uint32_t seq_ = 0;
  // Processes that owned recent sockets, most recent first (at most
  // kRecentPids).
  static constexpr size_t kRecentPids = 8;
  std::vector<int32_t> recent_;
  SocketOwnerStats stats_;
};

}  // namespace kestrel::filter
