// The call interface of the real service process against hostile and
// misconfigured callers: callers that never prove the key, drip bytes or
// claim huge frames; bursts of connections; TCP that cannot listen; a local
// socket that cannot be made.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/client.h"
#include "platform/com/socket_io.h"
#include "platform/com/wire.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "provision/registry_defaults.h"
#include "service/com/identities.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

constexpr char kName[] = "kestrelsvc";
constexpr uint16_t kPort = 47139;
constexpr char kKey[] = "0123456789abcdef-site-key";

class CallEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(instance_.AddSqlite("kestrel", &error)) << error;
    ASSERT_TRUE(scm_.Create(kName, KESTRELSVC).ok());
  }
  void TearDown() override {
    platform::ServiceStatus s;
    if (scm_.Query(kName, &s).ok() && s.process_id > 0) {
      scm_.Control(kName, platform::kControlStop, &s);
      scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s);
      if (s.process_id > 0) kill(s.process_id, SIGKILL);
    }
    for (int fd : fds_) close(fd);
  }
  void ClassValues(uint32_t tcp, const std::string& address, uint16_t port,
                   const std::string& key) {
    platform::Registry reg(platform::RegistryFilePath(instance_.root()));
    platform::RegKey k;
    ASSERT_TRUE(
        reg.OpenKey(provision::CallClassKeyPath().c_str(), platform::RegAccess::kWrite, &k).ok());
    ASSERT_TRUE(k.SetDword("TcpEnabled", tcp).ok());
    ASSERT_TRUE(k.SetString("ListenAddress", address).ok());
    ASSERT_TRUE(k.SetDword("Port", port).ok());
    ASSERT_TRUE(k.SetString("SharedKey", key).ok());
  }
  platform::ServiceStatus Start() {
    platform::ServiceStatus s;
    EXPECT_TRUE(scm_.Start(kName).ok());
    EXPECT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStartPending, &s).ok());
    return s;
  }
  com::HRESULT CallDouble(const std::string& server) {
    std::unique_ptr<com::RemoteObject> obj;
    std::string error;
    com::HRESULT hr = com::CreateRemoteInstance(server, kClsidMiniDcom, IDoubleDesc(),
                                                instance_.root(), &obj, &error);
    if (com::Failed(hr)) return hr;
    com::Args args = {com::Value::Int(5), com::Value::Int(0)};
    return obj->Call("Double", args);
  }
  // A raw TCP connection from the loopback address `from` (127.0.0.x); -1
  // when it cannot connect.
  int RawTcp(const char* from) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(kPort);
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
      close(fd);
      return -1;
    }
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds_.push_back(fd);
    return fd;
  }
  // Whether the server sent its hello (else it closed at once).
  static bool Hello(int fd) {
    uint8_t type;
    std::string body;
    return com::ReadFrame(fd, &type, &body) && type == static_cast<uint8_t>(com::FrameType::kHello);
  }
  // Whether the server has closed the connection (waits for it).
  static bool ClosedByServer(int fd) {
    char c;
    ssize_t n;
    do {
      n = recv(fd, &c, 1, 0);
    } while (n > 0);
    return n == 0 || errno == ECONNRESET;
  }
  std::string Events() { return kestrel::testing::ReadFile(instance_.root() + "/log/events.log"); }
  static int Threads(pid_t pid) {
    int n = 0;
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
  }

  kestrel::testing::DbInstance instance_;
  platform::ServiceControlManager scm_{instance_.root()};
  std::vector<int> fds_;
};

TEST_F(CallEndpointTest, UnauthenticatedPeersHaveCapsAndOneDeadlineAndLockNoOneOut) {
  ClassValues(1, "127.0.0.1", kPort, kKey);
  ASSERT_EQ(Start().current_state, platform::kServiceRunning);

  // Before the key is proved only the answer's size is taken: a frame
  // claiming a megabyte, or a wrong answer, closes the connection.
  int big = RawTcp("127.0.0.30");
  ASSERT_TRUE(Hello(big));
  const std::string claim("\x00\x00\x10\x00\x02", 5);
  ASSERT_EQ(send(big, claim.data(), claim.size(), MSG_NOSIGNAL), 5);
  EXPECT_TRUE(ClosedByServer(big));
  int wrong = RawTcp("127.0.0.31");
  ASSERT_TRUE(Hello(wrong));
  com::WireWriter answer(com::FrameType::kAuth);
  answer.Raw(std::string(32, 'x'));
  const std::string frame = answer.Finish();
  ASSERT_TRUE(com::WriteAll(wrong, frame.data(), frame.size()));
  EXPECT_TRUE(ClosedByServer(wrong));

  // Ten addresses, five connections each, none proving the key: four per
  // address at most, and 32 in all.
  int admitted = 0;
  int refused = 0;
  for (int a = 0; a < 10; ++a) {
    std::string from = "127.0.0." + std::to_string(10 + a);
    for (int i = 0; i < 5; ++i) {
      int fd = RawTcp(from.c_str());
      ASSERT_GE(fd, 0);
      if (Hello(fd)) {
        admitted++;
      } else {
        refused++;
      }
    }
  }
  EXPECT_EQ(admitted, 32);
  EXPECT_EQ(refused, 18);
  // Local callers are never refused because of them.
  EXPECT_EQ(CallDouble(""), com::S_OK);

  // One deadline for the whole exchange: a caller that sends its answer a
  // byte a second is closed all the same, as are the silent ones.
  int drip = fds_[2];
  bool closed = false;
  for (size_t i = 0; i < frame.size() && !closed; ++i) {
    closed = send(drip, frame.data() + i, 1, MSG_NOSIGNAL) != 1;
    platform::SleepMs(1000);
  }
  EXPECT_TRUE(closed || ClosedByServer(drip));
  for (size_t i = 3; i < fds_.size(); ++i) EXPECT_TRUE(ClosedByServer(fds_[i]));
  // A caller with the key gets in again.
  EXPECT_EQ(CallDouble("tcp:127.0.0.1"), com::S_OK);

  std::string events = Events();
  for (const char* want : {
           "warning Kestrel 0 0x80000011 refused the connection of 127.0.0.10:",
           "connections from its address that have not proved the key",
           "connections that have not proved the key",
           "warning Kestrel 0 0x80000012 127.0.0.1",
           "did not prove the shared key within 5 s",
           "warning Kestrel 0 0x80000013 malformed frame from 127.0.0.30:",
           "length 1048576 before the shared key was proved (only 33)",
           "warning Kestrel 0 0x80000012 127.0.0.31:",
           "failed to prove the shared key",
       }) {
    EXPECT_NE(events.find(want), std::string::npos) << want << "\n" << events;
  }
  // At most ten lines a minute of each kind.
  size_t refusals = 0;
  for (size_t p = 0; (p = events.find("0x80000011", p)) != std::string::npos; ++p) refusals++;
  EXPECT_EQ(refusals, 10u) << events;
}

TEST_F(CallEndpointTest, ABurstOfConnectionsIsServedByAFixedPool) {
  ClassValues(0, "127.0.0.1", kPort, kKey);
  platform::ServiceStatus s = Start();
  ASSERT_EQ(s.current_state, platform::kServiceRunning);
  int before = Threads(s.process_id);
  std::vector<std::unique_ptr<com::RemoteObject>> objects(300);
  for (auto& o : objects) {
    std::string error;
    ASSERT_EQ(
        com::CreateRemoteInstance("", kClsidMiniDcom, IDoubleDesc(), instance_.root(), &o, &error),
        com::S_OK)
        << error;
  }
  // Every connection is served, its calls in order, with no thread added.
  for (int round = 0; round < 3; ++round) {
    for (auto& o : objects) {
      com::Args args = {com::Value::Int(round), com::Value::Int(7)};
      ASSERT_EQ(o->Call("Double", args), com::S_OK);
      EXPECT_EQ(args[1].i, 7);
    }
  }
  // The pool and the service's own threads (a sanitizer may add one).
  EXPECT_LE(before, 20);
  EXPECT_LE(Threads(s.process_id), 20) << "a fixed pool of call threads";
}

// Connections that call back to back keep a call thread each, up to a
// bound; more of them than that, and a caller that calls now and then, are
// all served, and a stop with every one of them open ends.
TEST_F(CallEndpointTest, BusyConnectionsAndOccasionalCallersAreAllServed) {
  ClassValues(0, "127.0.0.1", kPort, kKey);
  platform::ServiceStatus s = Start();
  ASSERT_EQ(s.current_state, platform::kServiceRunning);
  constexpr int kBusy = 12;  // more than the call threads
  constexpr int kCalls = 1500;
  std::vector<std::unique_ptr<com::RemoteObject>> busy(kBusy);
  for (auto& o : busy) {
    std::string error;
    ASSERT_EQ(
        com::CreateRemoteInstance("", kClsidMiniDcom, IDoubleDesc(), instance_.root(), &o, &error),
        com::S_OK)
        << error;
  }
  std::atomic<int> failed{0};
  std::vector<std::thread> callers;
  for (auto& o : busy) {
    callers.emplace_back([&o, &failed] {
      for (int i = 0; i < kCalls; ++i) {
        com::Args args = {com::Value::Int(i), com::Value::Int(-i)};
        if (o->Call("Double", args) != com::S_OK || args[1].i != -i) failed++;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(CallDouble(""), com::S_OK) << "an occasional caller, call " << i;
    platform::SleepMs(10);
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(failed.load(), 0);
  // A stop right after the calls, every connection still open.
  ASSERT_TRUE(scm_.Control(kName, platform::kControlStop, &s).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
}

TEST_F(CallEndpointTest, TcpThatCannotListenLeavesTheLocalSocketAndSaysSo) {
  // Something else holds the port.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(kPort + 1);
  inet_pton(AF_INET, "127.0.0.1", &in.sin_addr);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  fds_.push_back(holder);
  struct Case {
    const char* title;
    std::string address;
    uint16_t port;
    std::string key;
    std::string why;
  };
  const Case cases[] = {
      {"port in use", "127.0.0.1", kPort + 1, kKey,
       "cannot listen on 127.0.0.1:" + std::to_string(kPort + 1) + ": Address already in use"},
      {"bad address", "not-an-address", kPort, kKey,
       "ListenAddress \"not-an-address\" is not an IPv4 address"},
      {"short key", "127.0.0.1", kPort, "short",
       "TcpEnabled is 1 but SharedKey is missing or shorter than 16 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::remove((instance_.root() + "/log/events.log").c_str());
    ClassValues(1, c.address, c.port, c.key);
    platform::ServiceStatus s = Start();
    EXPECT_EQ(s.current_state, platform::kServiceRunning);
    EXPECT_EQ(CallDouble(""), com::S_OK) << "the local socket serves";
    std::string events = Events();
    EXPECT_NE(events.find("warning Kestrel 0 0x80000010 TCP is off, the call interface serves the "
                          "local socket only: " +
                          c.why),
              std::string::npos)
        << events;
    ASSERT_TRUE(scm_.Control(kName, platform::kControlStop, &s).ok());
    ASSERT_TRUE(scm_.WaitWhilePending(kName, platform::kServiceStopPending, &s).ok());
  }
}

TEST_F(CallEndpointTest, NoLocalSocketFailsTheStart) {
  ClassValues(0, "127.0.0.1", kPort, kKey);
  // A directory where the socket belongs: it cannot be replaced.
  std::string sock = instance_.root() + "/run/com.sock";
  ASSERT_TRUE(platform::MakeDirs(sock + "/taken"));
  platform::ServiceStatus s = Start();
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, platform::kErrorServiceSpecificError);
  EXPECT_EQ(s.service_specific_exit_code, 1u);
  std::string events = Events();
  EXPECT_NE(events.find("error Kestrel 0 0xC0000010 the call interface is not available: cannot "
                        "listen on " +
                        sock + ": Address already in use"),
            std::string::npos)
      << events;
  std::string history = kestrel::testing::ReadFile(instance_.root() + "/log/kestrelsvc.status.log");
  EXPECT_EQ(history.find("RUNNING"), std::string::npos) << history;
}

}  // namespace
}  // namespace kestrel::service
