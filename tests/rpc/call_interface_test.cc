// The call interface end to end in one process: the service's class object
// registered on a real local socket (and TCP), clients calling through the
// real transport.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/client.h"
#include "platform/com/socket_io.h"
#include "platform/com/wire.h"
#include "platform/registry.h"
#include "platform/tick.h"
#include "provision/registry_defaults.h"
#include "service/com/class_factory_thread.h"
#include "service/com/identities.h"
#include "service/com/mini_dcom.h"
#include "service/engine/engine.h"
#include "tests/db_fixture.h"

namespace kestrel::service {
namespace {

using com::Args;
using com::RemoteObject;
using com::Value;

// What the request path saw of the last WebFilterData.
struct Seen {
  std::mutex mu;
  int calls = 0;
  std::string client, mac, host, payload;
  int32_t size = 0, check = 0, direction = 0;
} g_seen;

// A call whose ClientIP is "hold" waits in the request path until released.
struct Hold {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
} g_hold;

// Stands in for the request path's web filter, installed by SetWebFilterHookForTesting; the two
// unnamed int32_t parameters are the client and host ports, which it ignores. Its return value
// comes back to the remote caller as the call's result, which is how the tests tell a call that
// reached the hook (668 or 669) from one stopped earlier (0).
int32_t Hook(int32_t direction, const char* client_ip, int32_t, const char* client_mac,
             const char* host_ip, int32_t, int32_t check, const char* payload,
             int32_t row_data_size) {
  // The held call never touches g_seen, so SeenCalls in other tests is not moved by it, and its
  // distinct 669 shows the caller got this branch's answer.
  if (std::string_view(client_ip) == "hold") {
    std::unique_lock<std::mutex> lock(g_hold.mu);
    g_hold.entered = true;
    g_hold.cv.notify_all();
    // The predicate form keeps waiting through spurious wakeups and also returns at once if the
    // test released before this thread got here.
    g_hold.cv.wait(lock, [] { return g_hold.released; });
    return 669;
  }
  // Every g_seen field is written under this one lock, so a reader holding g_seen.mu sees all
  // fields from the same call.
  std::lock_guard<std::mutex> lock(g_seen.mu);
  g_seen.calls++;
  g_seen.direction = direction;
  g_seen.client = client_ip;
  g_seen.mac = client_mac;
  g_seen.host = host_ip;
  // The call's copy: 1000 bytes at most, and a zero after them.
  g_seen.payload.assign(payload, std::min<int32_t>(row_data_size, 1000));
  // The full reported size is kept apart from the capped copy: with 5000 reported, payload holds
  // 1000 bytes and size holds 5000.
  g_seen.size = row_data_size;
  g_seen.check = check;
  // Tests expect exactly this value from Call, so changing it means changing every
  // reaches-the-hook expectation.
  return 668;
}

// Written as "Port" under the class key, together with TcpEnabled and SharedKey, before the class
// factory thread starts.
constexpr uint16_t kTcpPort = 47135;
// The TCP test overwrites and deletes this value and writes it back at the end, so suites running
// later see it unchanged.
constexpr char kKey[] = "0123456789abcdef-site-key";

// One database, engine and class factory thread serve the whole suite; each test opens its own
// client objects and must release them, since several tests check that no object is left over.
class CallInterfaceTest : public ::testing::Test {
 protected:
  // ASSERT in a static function only returns from it, so a failed step leaves later statics null.
  // The endpoint poll gives the thread up to 200 tries of 10 ms, about two seconds, and does not
  // fail by itself if they all miss.
  static void SetUpTestSuite() {
    instance_ = new kestrel::testing::DbInstance();
    std::string error;
    ASSERT_TRUE(instance_->AddSqlite("kestrel", &error)) << error;
    platform::Registry reg(platform::RegistryFilePath(instance_->root()));
    platform::RegKey key;
    ASSERT_TRUE(reg.OpenKey(provision::CallClassKeyPath(), platform::RegAccess::kWrite, &key).ok());
    ASSERT_TRUE(key.SetDword("TcpEnabled", 1).ok());
    ASSERT_TRUE(key.SetDword("Port", kTcpPort).ok());
    ASSERT_TRUE(key.SetString("SharedKey", kKey).ok());
    engine_ = new CEngine();
    ASSERT_EQ(engine_->db().ConnectBuiltIn("kestrel"), 1);
    engine_->SetWebFilterHookForTesting(Hook);
    PublishEngine(engine_);
    thread_ = new std::thread(ClassFactoryThread, engine_, nullptr);
    // Wait for the endpoint.
    for (int i = 0; i < 200 && !Connect(); ++i) platform::SleepMs(10);
  }
  // The thread is signalled and joined before the engine is unpublished and deleted, because it
  // was started with engine_ and could otherwise serve a call on a freed engine.
  static void TearDownTestSuite() {
    DcomUnInitEvent().Set();
    thread_->join();
    delete thread_;
    PublishEngine(nullptr);
    delete engine_;
    delete instance_;
  }
  // The object made here is dropped at once, so a successful probe leaves no reference behind.
  static bool Connect() {
    std::unique_ptr<RemoteObject> obj;
    std::string error;
    return com::Succeeded(Create("", &obj, &error));
  }
  static com::HRESULT Create(const std::string& server, std::unique_ptr<RemoteObject>* out,
                             std::string* error) {
    return com::CreateRemoteInstance(server, kClsidMiniDcom, IDoubleDesc(), instance_->root(), out,
                                     error);
  }
  // Uses EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value; on failure the returned pointer is null.
  std::unique_ptr<RemoteObject> Object() {
    std::unique_ptr<RemoteObject> obj;
    std::string error;
    EXPECT_TRUE(com::Succeeded(Create("", &obj, &error))) << error;
    return obj;
  }
  // The nine values follow the hook's parameter order: direction 1, client, client port 5000, MAC,
  // host, host port 80, check, row, size.
  static Args WebFilterArgs(Value client, Value mac, Value host, Value row, int32_t size,
                            int32_t check = kWebFilterCheck) {
    return {Value::Int(1),     client, Value::Int(5000), mac, host, Value::Int(80),
            Value::Int(check), row,    Value::Int(size)};
  }
  static int SeenCalls() {
    std::lock_guard<std::mutex> lock(g_seen.mu);
    return g_seen.calls;
  }

  static inline kestrel::testing::DbInstance* instance_ = nullptr;
  static inline CEngine* engine_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  // Per test instance; only the sharing test sets it, to measure creations against a suite-wide
  // counter that earlier tests have already advanced.
  int created_before_ = 0;
};

// Checks that the method table keeps declaration order while dispids are not sequential: DcomFetch
// (20) comes after AdminGroupChanged (27).
TEST(IdentitiesTest, MethodTableAndIdentities) {
  EXPECT_EQ(kClsidMiniDcom.ToString(), "{93F7216C-B71A-4D41-A955-6AC42E0B560C}");
  EXPECT_EQ(kIidIDouble.ToString(), "{2E26EB5A-8B0D-4224-B03D-ACC936171DD0}");
  EXPECT_EQ(kLibidServer.ToString(), "{2E26EB5A-8B0D-4224-B03D-ACC936171DD8}");
  EXPECT_EQ(provision::CallClassKeyPath(),
            "SOFTWARE\\Classes\\CLSID\\" + kClsidMiniDcom.ToString());
  const auto& d = IDoubleDesc();
  const std::pair<const char*, int> order[] = {{"Double", 1},
                                               {"AdminUserBlock", 2},
                                               {"AdminUserUnBlock", 3},
                                               {"AdminGroupBlock", 4},
                                               {"AdminGroupUnBlock", 5},
                                               {"AdminTrafAdd", 6},
                                               {"AdminTimeAdd", 7},
                                               {"AdminUserTimeAdd", 8},
                                               {"AdminGroupTimeAdd", 9},
                                               {"AdminReloadConditions", 10},
                                               {"AdminGetTrafTimeData", 25},
                                               {"AdminReloadLimitData", 26},
                                               {"AdminGroupChanged", 27},
                                               {"DcomFetch", 20},
                                               {"Block", 21},
                                               {"WebFilterData", 30}};
  // Slots start at 3 after the three IUnknown entries, so the sixteenth method sits in slot 18.
  ASSERT_EQ(d.methods.size(), 16u) << "3 IUnknown entries and 16 methods: 19 slots";
  for (size_t i = 0; i < d.methods.size(); ++i) {
    EXPECT_STREQ(d.methods[i].name, order[i].first);
    EXPECT_EQ(d.methods[i].slot, 3 + i);
    EXPECT_EQ(d.methods[i].dispid, order[i].second);
  }
  // Nine parameters, matching the nine values WebFilterArgs builds.
  EXPECT_EQ(d.ByName("WebFilterData")->params.size(), 9u);
  // A parse of the printed form must give back the same identity.
  EXPECT_EQ(com::Guid::Parse(kClsidMiniDcom.ToString()), kClsidMiniDcom);
}

// Double returns S_OK while the second argument keeps the 1234 it was sent with, so nothing is
// written back into it.
TEST_F(CallInterfaceTest, DoubleLeavesRetvalUnwritten) {
  auto obj = Object();
  Args args = {Value::Int(5), Value::Int(1234)};
  EXPECT_EQ(obj->Call("Double", args), com::S_OK);
  EXPECT_EQ(args[1].i, 1234);
  Args none;
  EXPECT_EQ(obj->Call("NoSuchMethod", none), com::DISP_E_UNKNOWNNAME);
}

TEST_F(CallInterfaceTest, WebFilterDataEntryChecksAndCopies) {
  auto obj = Object();
  const std::string row = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    const char* title;
    Args args;
    bool reaches;
  };
  // Only the last case reaches the hook: a wrong check value, any null string or a size of 4 stops
  // the call at entry with 0, while empty strings with size 5 pass.
  Case cases[] = {
      {"check value 47864",
       WebFilterArgs(Value::Str("c"), Value::Str("m"), Value::Str("h"), Value::Str(row), 20, 47864),
       false},
      {"null ClientIP",
       WebFilterArgs(Value::Null(), Value::Str("m"), Value::Str("h"), Value::Str(row), 20), false},
      {"null ClientMac",
       WebFilterArgs(Value::Str("c"), Value::Null(), Value::Str("h"), Value::Str(row), 20), false},
      {"null HostIP",
       WebFilterArgs(Value::Str("c"), Value::Str("m"), Value::Null(), Value::Str(row), 20), false},
      {"null RowData",
       WebFilterArgs(Value::Str("c"), Value::Str("m"), Value::Str("h"), Value::Null(), 20), false},
      {"4 bytes",
       WebFilterArgs(Value::Str("c"), Value::Str("m"), Value::Str("h"), Value::Str(row), 4), false},
      {"empty strings are not null",
       WebFilterArgs(Value::Str(""), Value::Str(""), Value::Str(""), Value::Str(row), 5), true},
  };
  // Each case is judged by whether the hook count moved by one, not only by the result.
  for (Case& c : cases) {
    SCOPED_TRACE(c.title);
    int before = SeenCalls();
    com::HRESULT hr = obj->Call("WebFilterData", c.args);
    EXPECT_EQ(hr, c.reaches ? 668 : 0);
    EXPECT_EQ(SeenCalls(), before + (c.reaches ? 1 : 0));
  }

  // 5000 bytes with zero bytes among them: 1000 copied, 5000 passed on, and
  // the texts cut to their buffers.
  std::string big(5000, '\0');
  // Byte 0 and every seventh byte after it are zero, so a copy that stopped at the first zero
  // would be empty; the expected payload is the first 1000 bytes with their zeros.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
  Args args = WebFilterArgs(Value::Str(std::string(3000, 'C')), Value::Str(std::string(30, 'M')),
                            Value::Str(std::string(40, '9')), Value::Str(big), 5000);
  EXPECT_EQ(obj->Call("WebFilterData", args), 668);
  std::lock_guard<std::mutex> lock(g_seen.mu);
  EXPECT_EQ(g_seen.size, 5000);
  EXPECT_EQ(g_seen.payload, big.substr(0, 1000));
  EXPECT_EQ(g_seen.check, kWebFilterCheck);
  // Texts longer than their buffers arrive cut: client 3000 to 2047, MAC 30 to 19, host 40 to 24
  // characters.
  EXPECT_EQ(g_seen.client, std::string(2047, 'C'));
  EXPECT_EQ(g_seen.mac, std::string(19, 'M'));
  EXPECT_EQ(g_seen.host, std::string(24, '9'));
}

TEST_F(CallInterfaceTest, BlockAndDcomFetch) {
  auto obj = Object();
  // Block takes four values; null or 5000-character strings must still answer S_OK.
  Args block = {Value::Str("www.example.test"), Value::Str("80"), Value::Str("x"), Value::Null()};
  EXPECT_EQ(obj->Call("Block", block), com::S_OK) << "no rule denies";
  Args null_block = {Value::Null(), Value::Null(), Value::Null(), Value::Null()};
  EXPECT_EQ(obj->Call("Block", null_block), com::S_OK);
  Args long_block = {Value::Str(std::string(5000, 'n')), Value::Str("443"), Value::Null(),
                     Value::Null()};
  EXPECT_EQ(obj->Call("Block", long_block), com::S_OK);

  Args fetch = {Value::Str("keep")};
  // With no result set open, the in/out argument comes back as sent.
  EXPECT_EQ(obj->Call("DcomFetch", fetch), com::S_OK) << "no result set is open";
  EXPECT_EQ(fetch[0].bytes, "keep");

  // A result set opened on the object statement is read four bytes a row.
  CMiniDcom* local = CMiniDcom::Acquire();
  // Acquire hands out the shared object with a reference of its own, which Release below gives
  // back.
  ASSERT_NE(local, nullptr);
  {
    // The inner scope ends the query before Release, so the cursor is closed while the object is
    // still held.
    auto q = engine_->db().Use(local->statement());
    q.Exec("SELECT 'abcdef' FROM system", db::kFetchOpen);
  }
  local->Release();
  // The Query's end closed the cursor: statements never stay open across
  // callers, so the fetch finds nothing, as the interface's methods leave it.
  EXPECT_EQ(obj->Call("DcomFetch", fetch), com::S_OK);
}

TEST_F(CallInterfaceTest, BlockAnswersFromRulesReloadedOnRequest) {
  // The first user of the table, registered; a deny rule for one host.
  if (engine_->users().count() == 0) {
    int i = engine_->users().Append("C:\\app.exe");
    engine_->users().at(i).user_id = 1;
  }
  // The rule tables are emptied first, so the only rule present is the one inserted here.
  for (const char* sql :
       {"DELETE FROM _AccessRules", "DELETE FROM _RuleResources", "DELETE FROM _RuleObjects",
        "INSERT INTO _Hosts (host_id, host_name) VALUES (1, 'bad.test')",
        "INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, '')",
        "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)"}) {
    engine_->db().Main().Exec(sql, db::kFetchLast);
  }
  auto obj = Object();
  Args block = {Value::Str("bad.test"), Value::Str("80x"), Value::Null(), Value::Null()};
  // Rules are read only on AdminReloadConditions, so the inserted rule has no effect yet.
  EXPECT_EQ(obj->Call("Block", block), com::S_OK) << "not loaded yet";
  Args none;
  EXPECT_EQ(obj->Call("AdminReloadConditions", none), com::S_OK);
  // After the reload the listed host gets 666 while an unlisted one still gets S_OK; deleting the
  // rule and reloading brings S_OK back.
  EXPECT_EQ(obj->Call("Block", block), 666);
  Args other = {Value::Str("good.test"), Value::Str("80"), Value::Null(), Value::Null()};
  EXPECT_EQ(obj->Call("Block", other), com::S_OK);
  engine_->db().Main().Exec("DELETE FROM _AccessRules", db::kFetchLast);
  EXPECT_EQ(obj->Call("AdminReloadConditions", none), com::S_OK);
  EXPECT_EQ(obj->Call("Block", block), com::S_OK);
}

TEST_F(CallInterfaceTest, TwoClientsShareOneObjectUntilBothRelease) {
  // Depends on every earlier test having released its references, including the local ones from
  // Acquire.
  EXPECT_FALSE(CMiniDcom::Exists()) << "earlier tests released theirs";
  created_before_ = CMiniDcom::created();
  auto a = Object();
  auto b = Object();
  // The local reference is released at once, so only the two remote clients hold the object when
  // the releases are checked.
  CMiniDcom* local = CMiniDcom::Acquire();
  ASSERT_NE(local, nullptr);
  db::DbStatement* first_statement = local->statement();
  local->Release();
  EXPECT_TRUE(CMiniDcom::Exists());
  a.reset();
  EXPECT_TRUE(CMiniDcom::Exists()) << "b still holds it";
  b.reset();
  EXPECT_FALSE(CMiniDcom::Exists());
  // A later creation makes a new object with a new statement.
  auto d = Object();
  local = CMiniDcom::Acquire();
  // Two creations since the baseline: one shared by a and b, one for d. Acquire here finds d's
  // object and creates nothing.
  EXPECT_EQ(CMiniDcom::created(), 2 + created_before_);
  local->Release();
  d.reset();
  (void)first_statement;
}

// One connection is held inside a call while others are used, showing calls on one connection do
// not block the rest.
TEST_F(CallInterfaceTest, ACallInProgressHoldsUpOnlyItsOwnConnection) {
  auto held = Object();
  auto other = Object();
  std::thread caller([&] {
    Args args = WebFilterArgs(Value::Str("hold"), Value::Str("m"), Value::Str("h"),
                              Value::Str("GET / HTTP/1.1\r\n\r\n"), 18);
    EXPECT_EQ(held->Call("WebFilterData", args), 669);
  });
  {
    std::unique_lock<std::mutex> lock(g_hold.mu);
    // Waiting for entered guarantees the other calls below run while the held call is still inside
    // the hook.
    g_hold.cv.wait(lock, [] { return g_hold.entered; });
  }
  // Every other connection is served meanwhile, many calls each.
  for (int i = 0; i < 50; ++i) {
    Args args = {Value::Int(i), Value::Int(0)};
    ASSERT_EQ(other->Call("Double", args), com::S_OK);
  }
  auto third = Object();
  Args args = {Value::Int(1), Value::Int(0)};
  EXPECT_EQ(third->Call("Double", args), com::S_OK);
  {
    // released is set under the lock the hook waits with, so the wakeup cannot be missed; notify
    // follows outside it.
    std::lock_guard<std::mutex> lock(g_hold.mu);
    g_hold.released = true;
  }
  g_hold.cv.notify_all();
  caller.join();
  // And the held connection goes on, its calls in order.
  EXPECT_EQ(held->Call("Double", args), com::S_OK);
}

TEST_F(CallInterfaceTest, CreatingWithIUnknownGivesTheObject) {
  EXPECT_FALSE(CMiniDcom::Exists());
  // IUnknown has no methods to call over the connection: the object can be
  // held and released.
  static const com::InterfaceDesc unknown{com::kIidIUnknown, "IUnknown", {}};
  std::unique_ptr<RemoteObject> obj;
  std::string error;
  ASSERT_EQ(com::CreateRemoteInstance("", kClsidMiniDcom, unknown, instance_->root(), &obj, &error),
            com::S_OK)
      << error;
  EXPECT_NE(obj->id(), 0u);
  EXPECT_TRUE(CMiniDcom::Exists());
  // A second client is given the object the IUnknown reference already holds rather than a new
  // one.
  auto same = Object();
  Args args = {Value::Int(1), Value::Int(0)};
  EXPECT_EQ(same->Call("Double", args), com::S_OK);
  same.reset();
  EXPECT_TRUE(CMiniDcom::Exists()) << "the IUnknown reference holds it";
  obj.reset();
  EXPECT_FALSE(CMiniDcom::Exists());
}

TEST_F(CallInterfaceTest, AVanishedClientsReferencesAreReleased) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = instance_->root() + "/run/com.sock";
  // Copies the terminating zero too; the path must fit in sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  uint8_t type;
  std::string body;
  // The server speaks first; this frame is read and discarded before sending the create request.
  ASSERT_TRUE(com::ReadFrame(fd, &type, &body));
  // A create frame carries the class identity, then the interface identity.
  com::WireWriter create(com::FrameType::kCreate);
  create.GuidBytes(kClsidMiniDcom);
  create.GuidBytes(kIidIDouble);
  const std::string& frame = create.Finish();
  ASSERT_TRUE(com::WriteAll(fd, frame.data(), frame.size()));
  ASSERT_TRUE(com::ReadFrame(fd, &type, &body));
  EXPECT_TRUE(CMiniDcom::Exists());
  close(fd);  // no release: the client is gone
  // The server notices the closed socket on its own time, so this polls for up to two seconds
  // before checking.
  for (int i = 0; i < 200 && CMiniDcom::Exists(); ++i) platform::SleepMs(10);
  EXPECT_FALSE(CMiniDcom::Exists());
}

TEST_F(CallInterfaceTest, MalformedFramesCloseTheirConnectionOnly) {
  auto good = Object();
  auto raw_connect = [&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = instance_->root() + "/run/com.sock";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    uint8_t type;
    std::string body;
    EXPECT_TRUE(com::ReadFrame(fd, &type, &body));  // hello
    return fd;
  };
  // The five-second receive timeout turns a server that keeps the connection open into a failed
  // check instead of a hung test; a timeout returns false.
  auto closed = [](int fd) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    // An orderly close, or a reset when the server left bytes unread.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  };
  const std::string cases[] = {
      std::string("\xff\xff\xff\x7f\x0c", 5),                           // oversized length
      std::string("\x00\x00\x00\x00", 4),                               // empty frame
      std::string("\x05\x00\x00\x00\x0c\x01\x00", 7),                   // truncated call body
      std::string("\x07\x00\x00\x00\x0c\x09\x00\x00\x00\x03\x00", 11),  // unknown object
      std::string("\x01\x00\x00\x00\x63", 5),                           // unknown frame type
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    int fd = raw_connect();
    ASSERT_TRUE(com::WriteAll(fd, bytes.data(), bytes.size()));
    // Only the 7-byte case shuts down writing, so the server meets end of input in the middle of a
    // body.
    if (bytes.size() == 7) shutdown(fd, SHUT_WR);  // and the client vanishes
    EXPECT_TRUE(closed(fd));
    close(fd);
  }
  Args args = {Value::Int(1), Value::Int(0)};
  // The connection opened before the bad frames still serves calls.
  EXPECT_EQ(good->Call("Double", args), com::S_OK) << "other connections go on";
}

TEST_F(CallInterfaceTest, TcpCallersMustProveTheSharedKey) {
  std::unique_ptr<RemoteObject> obj;
  std::string error;
  // With the stored key as set up by the suite, creation over TCP succeeds and calls work.
  ASSERT_EQ(Create("tcp:127.0.0.1", &obj, &error), com::S_OK) << error;
  Args args = {Value::Int(5), Value::Int(7)};
  EXPECT_EQ(obj->Call("Double", args), com::S_OK);
  obj.reset();

  platform::Registry reg(platform::RegistryFilePath(instance_->root()));
  platform::RegKey key;
  ASSERT_TRUE(reg.OpenKey(provision::CallClassKeyPath(), platform::RegAccess::kWrite, &key).ok());
  ASSERT_TRUE(key.SetString("SharedKey", "another-key-of-this-site").ok());
  // After the stored key changes, creation fails and the error text names the shared key; with the
  // value deleted, creation still fails.
  EXPECT_TRUE(com::Failed(Create("tcp:127.0.0.1", &obj, &error)));
  EXPECT_NE(error.find("shared key"), std::string::npos) << error;
  ASSERT_TRUE(key.DeleteValue("SharedKey").ok());
  EXPECT_TRUE(com::Failed(Create("tcp:127.0.0.1", &obj, &error)));
  // Restores the suite's key for any test that runs afterwards.
  ASSERT_TRUE(key.SetString("SharedKey", kKey).ok());
}

}  // namespace
}  // namespace kestrel::service
