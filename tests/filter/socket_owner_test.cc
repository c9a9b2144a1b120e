// The owner of a local socket, found through the kernel's socket
// diagnostics and /proc: the test process's own TCP and UDP sockets, both
// ends of a connection, a child program's socket, and sockets that are gone.
#include "filter/socket_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::filter {
namespace {

// addr is kept in network order as getsockname returns it; port is kept in host order.
struct Ends {
  uint32_t addr = 0;
  uint16_t port = 0;
};

// The port is converted with ntohs, and the address is left as stored. The getsockname result is
// not checked.
Ends LocalOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return {a.sin_addr.s_addr, ntohs(a.sin_port)};
}

// Port 0 comes from the zeroed sockaddr, so the kernel picks a free port. The default address is
// loopback.
int Bound(int type, uint32_t addr = htonl(INADDR_LOOPBACK)) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// The host-order port is converted back to network order for connect.
bool Connect(int fd, Ends to) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = to.addr;
  a.sin_port = htons(to.port);
  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The local end goes first. One connection therefore yields two different keys depending on which
// side is treated as local, as the client and server cases show.
FlowKey KeyOf(uint8_t protocol, Ends local, Ends remote) {
  FlowKey k;
  k.protocol = protocol;
  k.local_addr = local.addr;
  k.local_port = local.port;
  k.remote_addr = remote.addr;
  k.remote_port = remote.port;
  return k;
}

class SocketOwnerTest : public ::testing::Test {
 protected:
  // Every test needs a working owner, so a failed Open stops the test with its error text.
  // self_exe_ is resolved through symlinks for comparison with info.exe.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(owner_.Open(&error)) << error;
    self_exe_ = std::filesystem::canonical("/proc/self/exe").string();
  }
  SocketOwner owner_;
  std::string self_exe_;
};

TEST_F(SocketOwnerTest, FindsThisProcessesSockets) {
  int listener = Bound(SOCK_STREAM);
  ASSERT_EQ(listen(listener, 4), 0);
  Ends server = LocalOf(listener);
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_TRUE(Connect(client, server));
  int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  Ends client_end = LocalOf(client);

  int udp_server = Bound(SOCK_DGRAM);
  Ends udp_server_end = LocalOf(udp_server);
  int udp_client = Bound(SOCK_DGRAM);
  ASSERT_TRUE(Connect(udp_client, udp_server_end));
  Ends udp_client_end = LocalOf(udp_client);
  // Bound to every address: found for a datagram to any of this host's.
  int udp_any = Bound(SOCK_DGRAM, htonl(INADDR_ANY));
  Ends udp_any_end = LocalOf(udp_any);
  udp_any_end.addr = htonl(INADDR_LOOPBACK);

  struct Case {
    const char* name;
    FlowKey key;
  };
  // "udp unconnected" looks up the unconnected server socket by its own end, with the client's end
  // as remote.
  const Case cases[] = {
      {"tcp client", KeyOf(IPPROTO_TCP, client_end, server)},
      {"tcp server's end", KeyOf(IPPROTO_TCP, server, client_end)},
      {"udp connected", KeyOf(IPPROTO_UDP, udp_client_end, udp_server_end)},
      {"udp unconnected", KeyOf(IPPROTO_UDP, udp_server_end, udp_client_end)},
      {"udp on every address", KeyOf(IPPROTO_UDP, udp_any_end, {htonl(0x7f000009), 4000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketOwnerInfo info;
    ASSERT_TRUE(owner_.Find(c.key, &info));
    EXPECT_EQ(info.pid, getpid());
    EXPECT_EQ(info.uid, getuid());
    EXPECT_NE(info.inode, 0u);
    EXPECT_EQ(info.exe, self_exe_);
  }
  // Each Find counts once, and all five succeed. This relies on the owner created fresh in SetUp
  // and on no other Find in this test.
  EXPECT_EQ(owner_.stats().lookups, std::size(cases));
  EXPECT_EQ(owner_.stats().found, std::size(cases));
  for (int fd : {listener, client, accepted, udp_server, udp_client, udp_any}) close(fd);
}

TEST_F(SocketOwnerTest, FindsAnotherProgramsSocket) {
  int listener = Bound(SOCK_STREAM);
  ASSERT_EQ(listen(listener, 4), 0);
  Ends server = LocalOf(listener);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  // The child sends its stdout into the pipe. Python connects, prints its local port and then
  // sleeps, so the socket stays alive while it is looked up.
  if (child == 0) {
    dup2(out[1], 1);
    std::string script = "import socket,time\ns=socket.create_connection(('127.0.0.1'," +
                         std::to_string(server.port) +
                         "))\nprint(s.getsockname()[1],flush=True)\ntime.sleep(60)\n";
    execl("/usr/bin/python3", "python3", "-c", script.c_str(), nullptr);
    // This line is reached only if execl fails.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies without writing gives end-of-file, so
  // the read fails instead of blocking.
  close(out[1]);
  // One byte is held back so the text stays zero-terminated for atoi.
  char buf[32] = {};
  ASSERT_GT(read(out[0], buf, sizeof buf - 1), 0);
  close(out[0]);
  Ends child_end{htonl(INADDR_LOOPBACK), static_cast<uint16_t>(std::atoi(buf))};
  int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  SocketOwnerInfo info;
  // The lookup happens before the kill. The child is killed and reaped before any ASSERT, so a
  // failing assertion can't leave it running.
  bool found = owner_.Find(KeyOf(IPPROTO_TCP, child_end, server), &info);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(info.pid, child);
  // Both sides are compared as canonical paths, since /usr/bin/python3 is commonly a symlink.
  EXPECT_EQ(info.exe, std::filesystem::canonical("/usr/bin/python3").string());
  // The server's end is this process's.
  ASSERT_TRUE(owner_.Find(KeyOf(IPPROTO_TCP, server, child_end), &info));
  EXPECT_EQ(info.pid, getpid());
  close(accepted);
  close(listener);
}

TEST_F(SocketOwnerTest, SocketsThatAreGoneAreNotFound) {
  int udp = Bound(SOCK_DGRAM);
  Ends end = LocalOf(udp);
  // The UDP socket is closed before its key is looked up.
  close(udp);
  int listener = Bound(SOCK_STREAM);
  Ends unlistened = LocalOf(listener);  // bound, never listening or connected
  // The keys cover a closed UDP port, loopback ports 1 and 2 with no socket, and a TCP socket that
  // is bound but neither listening nor connected.
  const FlowKey keys[] = {
      KeyOf(IPPROTO_UDP, end, {htonl(INADDR_LOOPBACK), 9}),
      KeyOf(IPPROTO_TCP, {htonl(INADDR_LOOPBACK), 1}, {htonl(INADDR_LOOPBACK), 2}),
      KeyOf(IPPROTO_TCP, unlistened, {htonl(INADDR_LOOPBACK), 2}),
  };
  for (const FlowKey& k : keys) {
    SocketOwnerInfo info;
    EXPECT_FALSE(owner_.Find(k, &info)) << k.local_port;
  }
  close(listener);
  // pid 0 gives an empty path; the test's own pid gives the canonical path found in SetUp.
  EXPECT_EQ(SocketOwner::ExecutablePath(0), "");
  EXPECT_EQ(SocketOwner::ExecutablePath(getpid()), self_exe_);
}

}  // namespace
}  // namespace kestrel::filter
