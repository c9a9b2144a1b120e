// The filter end to end, inside a pair of network namespaces made for the
// test and removed after it: the client namespace runs the service (with
// kestrel-catd on its loopback), kestrel-nfq with its rules, and real
// clients (curl, wget, dig, python3); the server namespace, joined by a veth
// link, runs a web server (python3's http.server) and dnsmasq. The clients
// must appear in `users` under their executables' paths, their visits in
// HostAccess with the bytes they moved; a rule that denies a host makes curl
// fail at once with a reset; a blocked program's connection is refused.
//
// Needs root, network namespaces, the NFQUEUE target and the client
// programs; skipped with the reason where any is missing.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/odbc_util.h"
#include "platform/com/client.h"
#include "platform/registry.h"
#include "platform/scm_client.h"
#include "platform/tick.h"
#include "service/com/identities.h"
#include "service/config/settings.h"
#include "tests/db_fixture.h"

namespace kestrel::filter {
namespace {

using kestrel::testing::ReadFile;
using kestrel::testing::WriteFile;

// Name under which the service is registered with the service control manager in SetUp; the test
// stops and deletes it near its end to show that traffic keeps passing without it.
constexpr char kService[] = "kestrelsvc";
constexpr char kFilter[] = "kestrel-nfq";
// Size of big.bin; each visit to it must book between this many received bytes and 1000 more,
// which leaves room for the HTTP headers.
constexpr size_t kBigSize = 300000;
// A bulk download: most of its packets pass before their reports are
// answered, and every byte must still be booked.
constexpr size_t kBulkSize = 8u << 20;

// Runs argv (no shell) with output to a file; the exit status, -1 when it
// did not exit.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr) {
  // mkstemp replaces the X's in place, so path names the created file afterwards for reading and
  // unlinking.
  char path[] = "/tmp/knfq-out-XXXXXX";
  int fd = mkstemp(path);
  pid_t pid = fork();
  if (pid == 0) {
    // In the child both stdout and stderr go to the file, so output also holds error messages; the
    // tests search it for words such as "reset" and "name resolution".
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH when argv[0] has no slash; it returns only on failure, and the child
    // then exits with 127.
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent closes only its own copy; the child keeps writing through its duplicates.
  close(fd);
  int status = 0;
  // The wait has no time limit of its own, so the commands' own limits (curl's --max-time, dig's
  // +time, wget's -T) are what bound it.
  waitpid(pid, &status, 0);
  // The output is read before the file is unlinked.
  if (output != nullptr) *output = ReadFile(path);
  unlink(path);
  // A child killed by a signal yields -1, so callers that compare against 0 count it as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a background process whose output is appended to log and returns at once; callers either
// push the pid onto children_ for TearDown or reap it themselves with waitpid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    // The O_CLOEXEC descriptor is closed at exec, but the dup2 copies on 1 and 2 do not carry the
    // flag and survive into the program.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool HaveProgram(const char* name) {
  // Relies on the shell's `command -v`, which exits 0 only when the name resolves.
  return RunProgram({"sh", "-c", std::string("command -v ") + name}) == 0;
}

std::string RealPath(const char* program) {
  std::string out;
  // readlink -f follows every symlink, so the string is the resolved executable path, the form the
  // test expects to find in users; the trailing newline is stripped below.
  RunProgram({"sh", "-c", std::string("readlink -f \"$(command -v ") + program + ")\""}, &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class NfqNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each missing prerequisite skips the test instead of failing it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces and iptables)";
    for (const char* p : {"ip", "iptables", "curl", "wget", "dig", "dnsmasq"}) {
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p << " (scripts/deps.sh test)";
    }
    // The process id makes the namespace names unique to this run, so concurrent runs do not
    // collide.
    std::string id = std::to_string(getpid());
    client_ns_ = "knfq-c" + id;
    server_ns_ = "knfq-s" + id;
    std::string out;
    // Creating the first namespace doubles as the probe: if it fails, namespaces are unavailable
    // and the test is skipped.
    if (RunProgram({"ip", "netns", "add", client_ns_}, &out) != 0) {
      GTEST_SKIP() << "network namespaces unavailable: " << out;
    }
    // The made_ and entered_ flags are set only after each step succeeds, so TearDown, which gtest
    // runs even after a fatal failure in SetUp, undoes only what exists.
    made_client_ = true;
    ASSERT_EQ(RunProgram({"ip", "netns", "add", server_ns_}, &out), 0) << out;
    made_server_ = true;
    // A veth pair with one end in each namespace; the server end gets two addresses so that
    // dnsmasq can map the allowed and the denied host to different addresses on one server.
    for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "kc", "netns", client_ns_, "type", "veth", "peer", "name", "ks",
              "netns", server_ns_},
             {"ip", "-n", client_ns_, "addr", "add", "10.213.0.1/24", "dev", "kc"},
             {"ip", "-n", server_ns_, "addr", "add", "10.213.0.2/24", "dev", "ks"},
             {"ip", "-n", server_ns_, "addr", "add", "10.213.0.3/24", "dev", "ks"},
             {"ip", "-n", client_ns_, "link", "set", "lo", "up"},
             {"ip", "-n", server_ns_, "link", "set", "lo", "up"},
             {"ip", "-n", client_ns_, "link", "set", "kc", "up"},
             {"ip", "-n", server_ns_, "link", "set", "ks", "up"},
         }) {
      // The failure message names the tool and its fourth argument, enough to tell the steps
      // apart.
      ASSERT_EQ(RunProgram(cmd, &out), 0) << cmd[0] << " " << cmd[3] << ": " << out;
    }
    // The clients resolve through dnsmasq: `ip netns exec` puts this file
    // over /etc/resolv.conf.
    etc_dir_ = "/etc/netns/" + client_ns_;
    // The directory must exist before resolv.conf is written into it.
    std::filesystem::create_directories(etc_dir_);
    WriteFile(etc_dir_ + "/resolv.conf", "nameserver 10.213.0.2\n");

    // This thread (and every process it starts: the service, the filter,
    // the category service) moves into the client namespace.
    home_ns_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // Kept as a descriptor so the thread can return to its original namespace in TearDown.
    int ns = open(("/run/netns/" + client_ns_).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ns, 0);
    // setns moves only the calling thread; processes it forks afterwards inherit the client
    // namespace.
    ASSERT_EQ(setns(ns, CLONE_NEWNET), 0);
    close(ns);
    entered_ = true;

    // Every file the test makes lives under the instance's root directory.
    const std::string dir = instance_.root();
    www_ = dir + "/www";
    std::filesystem::create_directories(www_);
    WriteFile(www_ + "/index.html", "<html>hello</html>\n");
    // big.bin and bulk.bin are filled with one repeated byte; only their sizes matter to the
    // checks.
    WriteFile(www_ + "/big.bin", std::string(kBigSize, 'k'));
    WriteFile(www_ + "/bulk.bin", std::string(kBulkSize, 'b'));
    // The web server runs in the server namespace and listens on every address there, so both host
    // names reach it.
    children_.push_back(Spawn({"ip", "netns", "exec", server_ns_, "python3", "-m", "http.server",
                               "80", "--bind", "0.0.0.0", "--directory", www_},
                              dir + "/http.log"));
    // dnsmasq reads no configuration, upstream servers or hosts file; it answers only the two
    // --address mappings, listening on the address that resolv.conf names.
    children_.push_back(
        Spawn({"ip", "netns", "exec", server_ns_, "dnsmasq", "--no-daemon", "--conf-file=/dev/null",
               "--no-resolv", "--no-hosts", "--user=root", "--pid-file=", "--bind-interfaces",
               "--listen-address=10.213.0.2", "--address=/www.example.test/10.213.0.2",
               "--address=/blocked.example.test/10.213.0.3"},
              dir + "/dnsmasq.log"));

    std::string error;
    ASSERT_TRUE(instance_.AddSqlite("kestrel", &error)) << error;
    // A self-signed certificate whose subjectAltName covers the loopback IP, so the service's TLS
    // connection to the category service can verify against CategoryCAFile.
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                          "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"},
                         &out),
              0)
        << out;
    WriteFile(dir + "/sites.txt", "example.test 12\n");
    // The category service listens on loopback in the client namespace, where the service reaches
    // it through the settings written below.
    children_.push_back(Spawn({KESTREL_CATD, "--port", "4443", "--cert", dir + "/cert.pem", "--key",
                               dir + "/key.pem", "--sites", dir + "/sites.txt", "--default", "100"},
                              dir + "/catd.log"));
    platform::RegKey key;
    // The settings point the service at the category service and its certificate and set its log
    // directory, which the test later reads for events.log.
    ASSERT_TRUE(
        registry_.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kWrite, &key).ok());
    ASSERT_TRUE(key.SetString("CategoryHost", "127.0.0.1").ok());
    ASSERT_TRUE(key.SetDword("CategoryPort", 4443).ok());
    ASSERT_TRUE(key.SetString("CategoryCAFile", dir + "/cert.pem").ok());
    ASSERT_TRUE(key.SetString("path", dir + "/log/").ok());
    ASSERT_TRUE(key.SetString("HttpData", "3").ok());
    ASSERT_TRUE(key.SetString("timer", "1").ok());
    ASSERT_TRUE(key.SetDword("ActivityTimeOut", 1000).ok());
    // The resolved path must match the name the service records for python3; its users row is
    // inserted with blocked set, so python3's traffic is refused later.
    python_ = RealPath("/usr/bin/python3");
    // The rows link rule 1 to host 1, the denied host; the Block call below is what shows that
    // they were loaded.
    for (const std::string& sql : {
             std::string("INSERT INTO users (user_id, group_id, username, blocked, blockreason) "
                         "VALUES (50, 80, '") +
                 python_ + "', 1, 3)",
             std::string("INSERT INTO _Hosts (host_id, host_name) VALUES (1, "
                         "'blocked.example.test')"),
             std::string("INSERT INTO _AccessRules (rule_id, Type, Descrip) VALUES (1, 1, 'no')"),
             std::string(
                 "INSERT INTO _RuleResources (rule_id, resource_id, type) VALUES (1, 1, 2)"),
         }) {
      // Sql asserts inside a helper, and a fatal failure there returns only from the helper, not
      // from SetUp.
      Sql(sql);
    }
    // The service is registered and started; SetUp waits until it leaves the start-pending state
    // and then insists that it runs.
    ASSERT_TRUE(scm_.Create(kService, KESTRELSVC).ok());
    platform::ServiceStatus s;
    ASSERT_TRUE(scm_.Start(kService).ok());
    ASSERT_TRUE(scm_.WaitWhilePending(kService, platform::kServiceStartPending, &s).ok());
    ASSERT_EQ(s.current_state, platform::kServiceRunning);
    std::unique_ptr<com::RemoteObject> obj;
    ASSERT_EQ(com::CreateRemoteInstance("127.0.0.1", service::kClsidMiniDcom,
                                        service::IDoubleDesc(), dir, &obj, &error),
              com::S_OK)
        << error;
    com::HRESULT hr = com::S_OK;
    // Polls Block for the denied host up to 300 times at 50 ms, roughly 15 s plus call time, until
    // it returns 666; otherwise the assertion below reports that the rules were never loaded.
    for (int i = 0; i < 300 && hr != 666; ++i) {
      com::Args block = {com::Value::Str("blocked.example.test"), com::Value::Str("80"),
                         com::Value::Str(""), com::Value::Str("")};
      hr = obj->Call("Block", block);
      if (hr != 666) platform::SleepMs(50);
    }
    ASSERT_EQ(hr, 666) << "the rules were never loaded";
  }

  void TearDown() override {
    platform::ServiceStatus s;
    // The filter is stopped before the service; anything still not stopped after its stop wait is
    // killed outright.
    for (const char* name : {kFilter, kService}) {
      if (scm_.Query(name, &s).ok() && s.current_state == platform::kServiceRunning) {
        scm_.Control(name, platform::kControlStop, &s);
        scm_.WaitWhilePending(name, platform::kServiceStopPending, &s);
      }
      if (scm_.Query(name, &s).ok() && s.process_id > 0 &&
          s.current_state != platform::kServiceStopped) {
        kill(static_cast<pid_t>(s.process_id), SIGKILL);
      }
    }
    for (pid_t pid : children_) {
      if (pid > 0) {
        // Each background child is asked to end and then reaped, so no zombie outlives the test.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (entered_) {
      // The thread returns to its original namespace before the namespaces are deleted, so later
      // tests do not run inside a deleted one.
      setns(home_ns_, CLONE_NEWNET);
      close(home_ns_);
    }
    if (made_client_) RunProgram({"ip", "netns", "del", client_ns_});
    if (made_server_) RunProgram({"ip", "netns", "del", server_ns_});
    // etc_dir_ stays empty when SetUp was skipped before reaching it.
    if (!etc_dir_.empty()) std::filesystem::remove_all(etc_dir_);
  }

  void Sql(const std::string& sql) {
    db::DbConnection db;
    // Each call opens a fresh connection to the built-in database; Exec's result is not checked.
    ASSERT_EQ(db.ConnectBuiltIn("kestrel"), 1);
    db.Main().Exec(sql.c_str(), db::kFetchLast);
    db.Disconnect();
  }
  // Returns rows of columns 1 to columns as strings; a failed connection yields no rows, so the
  // polling loops simply try again.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, int columns) {
    std::vector<std::vector<std::string>> rows;
    db::DbConnection db;
    if (db.ConnectBuiltIn("kestrel") != 1) return rows;
    {
      // Scoped so that the query is closed and destroyed before the connection disconnects.
      auto q = db.Main();
      q.Exec(sql.c_str(), db::kFetchOpen);
      while (db::Succeeded(q.Fetch())) {
        std::vector<std::string> row;
        for (int c = 1; c <= columns; ++c) row.push_back(q.col(c));
        rows.push_back(row);
      }
      q.Close();
    }
    db.Disconnect();
    return rows;
  }
  // A client in the client namespace, with its name service.
  int Client(std::vector<std::string> argv, std::string* out) {
    // argv is taken by value, so prepending `ip netns exec` leaves the caller's vector alone; the
    // prefix is what brings the namespace's resolv.conf into effect.
    argv.insert(argv.begin(), {"ip", "netns", "exec", client_ns_});
    return RunProgram(argv, out);
  }
  std::string Rules() {
    std::string out;
    // Two dumps compare equal only when the rule lines match, because comment lines are dropped.
    RunProgram({"iptables-save"}, &out);
    std::string kept;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t end = out.find('\n', pos);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(pos, end - pos);
      if (!line.empty() && line[0] != '#') kept += line + "\n";  // no times
      pos = end + 1;
    }
    return kept;
  }

  std::string client_ns_, server_ns_, etc_dir_, www_, python_;
  bool made_client_ = false, made_server_ = false, entered_ = false;
  int home_ns_ = -1;
  std::vector<pid_t> children_;
  kestrel::testing::DbInstance instance_;
  // registry_ and scm_ are declared after instance_, so member initialisation order makes its root
  // directory available to them.
  platform::Registry registry_{platform::RegistryFilePath(instance_.root())};
  platform::ServiceControlManager scm_{instance_.root()};
};

TEST_F(NfqNamespaceTest, ClientsAreNamedAccountedAndRefused) {
  std::string out;
  // The rules: a second install changes nothing.
  int rc = RunProgram({KESTREL_NFQ, "--install-rules"}, &out);
  // A failed install is treated as a skip only when its output mentions the NFQUEUE target; any
  // other failure fails the test.
  if (rc != 0 && out.find("NFQUEUE") != std::string::npos) {
    GTEST_SKIP() << "the NFQUEUE target is unavailable: " << out;
  }
  ASSERT_EQ(rc, 0) << out;
  std::string installed = Rules();
  // By default outgoing traffic not leaving through loopback and incoming traffic not arriving on
  // it jump into the KESTREL_NFQ chain, and the queue is bypassed when no program listens.
  EXPECT_NE(installed.find("-A OUTPUT ! -o lo -j KESTREL_NFQ"), std::string::npos) << installed;
  EXPECT_NE(installed.find("-A INPUT ! -i lo -j KESTREL_NFQ"), std::string::npos) << installed;
  EXPECT_NE(installed.find("--queue-bypass"), std::string::npos) << installed;
  // A repeated install must report that nothing changed and leave the dump identical.
  ASSERT_EQ(RunProgram({KESTREL_NFQ, "--install-rules"}, &out), 0) << out;
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  EXPECT_EQ(Rules(), installed);

  // Other choices rewrite what differs; installing the first again restores
  // it exactly.
  struct Variant {
    const char* option;
    const char* has;
    const char* lacks;
  };
  // Each option changes one feature of the rules; the fail-closed text ends at queue number 0 with
  // a newline, so no bypass option may follow it.
  const Variant variants[] = {
      {"--include-loopback", "-A OUTPUT -j KESTREL_NFQ", "! -o lo"},
      {"--queue-num=3", "--queue-num 3 --queue-bypass", "--queue-num 0"},
      {"--fail-closed", "-j NFQUEUE --queue-num 0\n", "--queue-bypass"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.option);
    ASSERT_EQ(RunProgram({KESTREL_NFQ, "--install-rules", v.option}, &out), 0) << out;
    std::string rules = Rules();
    EXPECT_NE(rules.find(v.has), std::string::npos) << rules;
    EXPECT_EQ(rules.find(v.lacks), std::string::npos) << rules;
    ASSERT_EQ(RunProgram({KESTREL_NFQ, "--install-rules"}, &out), 0) << out;
    EXPECT_EQ(Rules(), installed);
  }

  // The filter runs as a service of its own; on a failed start the events log is printed.
  ASSERT_TRUE(scm_.Create(kFilter, KESTREL_NFQ).ok());
  platform::ServiceStatus s;
  ASSERT_TRUE(scm_.Start(kFilter).ok());
  ASSERT_TRUE(scm_.WaitWhilePending(kFilter, platform::kServiceStartPending, &s).ok());
  ASSERT_EQ(s.current_state, platform::kServiceRunning)
      << ReadFile(instance_.root() + "/log/events.log");

  const std::string curl = RealPath("curl"), wget = RealPath("wget"), dig = RealPath("dig");
  // First round: the service meets each program and registers it at the
  // next accounting cycle.
  auto round = [&] {
    // The first round only has to succeed; it introduces curl, wget and dig to the service.
    EXPECT_EQ(Client({"curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                      "http://www.example.test/index.html"},
                     &out),
              0)
        << out;
    EXPECT_EQ(Client({"wget", "-q", "-T", "20", "-t", "1", "-O", "/dev/null",
                      "http://www.example.test/index.html"},
                     &out),
              0)
        << out;
    EXPECT_EQ(Client({"dig", "+time=5", "+tries=1", "@10.213.0.2", "www.example.test"}, &out), 0)
        << out;
  };
  round();
  auto users = [&] {
    std::vector<std::string> names;
    for (const auto& r : Rows("SELECT username FROM users", 1)) names.push_back(r[0]);
    return names;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  // Waits up to 30 s for all three programs to appear; unsigned subtraction survives a tick wrap,
  // e.g. a start of 0xFFFFFF00 and a now of 0x100 give 0x200.
  for (uint32_t start = platform::GetTickCount32(); platform::GetTickCount32() - start < 30000;) {
    auto names = users();
    if (has(names, curl) && has(names, wget) && has(names, dig)) break;
    platform::SleepMs(200);
  }
  std::vector<std::string> names = users();
  for (const std::string& program : {curl, wget, dig}) {
    EXPECT_TRUE(has(names, program)) << program << " is not in users";
  }

  // Second round: visits with their bytes.
  EXPECT_EQ(Client({"curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                    "http://www.example.test/big.bin"},
                   &out),
            0)
      << out;
  // The 8 MiB download gets a 60 s limit and is checked against its own byte range below.
  EXPECT_EQ(Client({"curl", "-sS", "--max-time", "60", "-o", "/dev/null",
                    "http://www.example.test/bulk.bin"},
                   &out),
            0)
      << out;
  EXPECT_EQ(Client({"dig", "+time=5", "+tries=1", "@10.213.0.2", "www.example.test"}, &out), 0)
      << out;
  // A denied host: curl's request is refused and its connection reset (a
  // connection error, not a time-out), while wget reaches another host.
  rc = Client(
      {"curl", "-sS", "--max-time", "20", "-o", "/dev/null", "http://blocked.example.test/"}, &out);
  // 56, 52 and 7 are curl's exit codes for a failed receive, an empty reply and a failed
  // connection; 28, its time-out code, would mean packets were dropped rather than refused.
  EXPECT_TRUE(rc == 56 || rc == 52 || rc == 7) << "curl exit " << rc << ": " << out;
  EXPECT_NE(rc, 28) << "a time-out instead of a reset";
  EXPECT_EQ(Client({"wget", "-q", "-T", "20", "-t", "1", "-O", "/dev/null",
                    "http://www.example.test/big.bin"},
                   &out),
            0)
      << out;
  // A blocked program: its name queries are dropped, its request refused
  // and its connection reset.
  rc = Client({"/usr/bin/python3", "-c",
               "import socket\n"
               "socket.getaddrinfo('www.example.test', 80)"},
              &out);
  // The blocked program's name queries are dropped, so getaddrinfo fails and Python's error
  // mentions name resolution.
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find("name resolution"), std::string::npos) << "exit " << rc << ": " << out;
  // Connecting to the server by address skips DNS, so what is tested is the refused connection
  // itself.
  rc = Client({"/usr/bin/python3", "-c",
               "import urllib.request\n"
               "urllib.request.urlopen('http://10.213.0.2/index.html', timeout=20)"},
              &out);
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find("reset"), std::string::npos) << "exit " << rc << ": " << out;

  struct Visit {
    std::string user, host, action;
    double min_recv, max_recv;  // bytes
    int blocked;
  };
  // Expected HostAccess rows; dig's visit is its query, and the denied visit books no bytes and is
  // marked blocked.
  const Visit expected[] = {
      {curl, "www.example.test", "/big.bin", kBigSize, kBigSize + 1000, 0},
      {curl, "www.example.test", "/bulk.bin", kBulkSize, kBulkSize + 1000, 0},
      {wget, "www.example.test", "/big.bin", kBigSize, kBigSize + 1000, 0},
      {dig, "www.example.test", "Query: www.example.test", 40, 200, 0},
      {curl, "blocked.example.test", "/", 0, 0, 1},
  };
  // The WHERE clause joins each access to its host name and user name.
  const std::string query =
      "SELECT username, host_name, \"action\", mb_recv, HostAccess.blocked FROM HostAccess, "
      "_HostsMonitored, users WHERE accesshost_id = host_id AND HostAccess.user_id = "
      "users.user_id";
  std::vector<std::vector<std::string>> rows;
  auto found = [&](const Visit& v) {
    for (const auto& r : rows) {
      // mb_recv is scaled by 1024 to compare with the byte bounds; e.g. a value of 292.96875 gives
      // exactly 300000, inside big.bin's range, and the 1e-6 slack absorbs rounding.
      double recv = std::atof(r[3].c_str()) * 1024;
      if (r[0] == v.user && r[1] == v.host && r[2] == v.action &&
          std::atoi(r[4].c_str()) == v.blocked && recv >= v.min_recv - 1e-6 &&
          recv <= v.max_recv + 1e-6) {
        return true;
      }
    }
    return false;
  };
  // Polls up to 60 s every 250 ms, since visits are written at the service's accounting cycles.
  for (uint32_t start = platform::GetTickCount32(); platform::GetTickCount32() - start < 60000;) {
    rows = Rows(query, 5);
    bool all = true;
    for (const Visit& v : expected) all = all && found(v);
    if (all) break;
    platform::SleepMs(250);
  }
  std::string listed;
  // Every row found is listed in the failure message of each missing visit.
  for (const auto& r : rows)
    listed += r[0] + " | " + r[1] + " | " + r[2] + " | " + r[3] + " | " + r[4] + "\n";
  for (const Visit& v : expected) {
    EXPECT_TRUE(found(v)) << v.user << " " << v.host << " " << v.action << "\n" << listed;
  }

  // A block that arrives during a long download: the download's later
  // packets meet the refusal and its connection is reset, long before the
  // transfer would end.
  {
    // Blocking works on the user id, so curl's row must exist exactly once.
    auto ids = Rows("SELECT user_id FROM users WHERE username = '" + curl + "'", 1);
    ASSERT_EQ(ids.size(), 1u);
    int32_t curl_id = std::atoi(ids[0][0].c_str());
    std::unique_ptr<com::RemoteObject> admin;
    std::string error;
    ASSERT_EQ(com::CreateRemoteInstance("127.0.0.1", service::kClsidMiniDcom,
                                        service::IDoubleDesc(), instance_.root(), &admin, &error),
              com::S_OK)
        << error;
    // A small receive window, so the download's pace is curl's and most of
    // it is still to come when the block arrives.
    ASSERT_EQ(Client({"sysctl", "-qw", "net.ipv4.tcp_rmem=4096 65536 131072"}, &out), 0) << out;
    const std::string part = instance_.root() + "/bulk.part";
    // At 512 KiB/s the 8 MiB file would take about 16 s, so after the first 1,000,000 bytes most
    // of it is still to come when the block arrives.
    pid_t slow = Spawn({"ip", "netns", "exec", client_ns_, "curl", "-sS", "--limit-rate", "512K",
                        "--max-time", "120", "-o", part, "http://www.example.test/bulk.bin"},
                       instance_.root() + "/slow-curl.log");
    auto received = [&] {
      std::error_code ec;
      auto n = std::filesystem::file_size(part, ec);
      return ec ? uintmax_t{0} : n;
    };
    // Waits up to 30 s until the partial file holds 1,000,000 bytes, so the block lands
    // mid-transfer.
    for (uint32_t start = platform::GetTickCount32();
         platform::GetTickCount32() - start < 30000 && received() < 1000000;) {
      platform::SleepMs(50);
    }
    ASSERT_GE(received(), 1000000u) << ReadFile(instance_.root() + "/slow-curl.log");
    com::Args who = {com::Value::Int(curl_id)};
    // After the block the running curl must end with 56 and mention a reset, with less than the
    // whole file received.
    EXPECT_EQ(admin->Call("AdminUserBlock", who), com::S_OK);
    int status = 0;
    waitpid(slow, &status, 0);
    std::string slow_log = ReadFile(instance_.root() + "/slow-curl.log");
    ASSERT_TRUE(WIFEXITED(status)) << slow_log;
    EXPECT_EQ(WEXITSTATUS(status), 56) << "curl exit " << WEXITSTATUS(status) << ": " << slow_log;
    EXPECT_NE(slow_log.find("reset"), std::string::npos) << slow_log;
    EXPECT_LT(received(), kBulkSize);
    who = {com::Value::Int(curl_id)};
    // After the unblock a new request must succeed, which shows the block was lifted.
    EXPECT_EQ(admin->Call("AdminUserUnBlock", who), com::S_OK);
    EXPECT_EQ(Client({"curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                      "http://www.example.test/index.html"},
                     &out),
              0)
        << out;
  }

  // The service goes away (stopped, and no longer registered, so no call
  // starts it again): traffic passes, and the log says so once.
  ASSERT_TRUE(scm_.Control(kService, platform::kControlStop, &s).ok());
  // Deleting the registration keeps any later call from starting the service again.
  ASSERT_TRUE(scm_.WaitWhilePending(kService, platform::kServiceStopPending, &s).ok());
  ASSERT_TRUE(scm_.Delete(kService).ok());
  // Three requests pass, but the second search, starting after the first match, must find nothing:
  // the unreachable message is logged once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Client({"curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                      "http://www.example.test/index.html"},
                     &out),
              0)
        << out;
  }
  std::string events = ReadFile(instance_.root() + "/log/events.log");
  size_t first = events.find("the service cannot be reached");
  EXPECT_NE(first, std::string::npos) << events;
  EXPECT_EQ(events.find("the service cannot be reached", first + 1), std::string::npos) << events;
  EXPECT_NE(events.find("traffic passes until it can"), std::string::npos) << events;

  // A clean stop; the rules stay for the next start, then go.
  ASSERT_TRUE(scm_.Control(kFilter, platform::kControlStop, &s).ok());
  // A clean stop ends with exit code 0 and a stopped line in the events log, and leaves the
  // installed rules unchanged.
  ASSERT_TRUE(scm_.WaitWhilePending(kFilter, platform::kServiceStopPending, &s).ok());
  EXPECT_EQ(s.current_state, platform::kServiceStopped);
  EXPECT_EQ(s.win32_exit_code, 0u);
  events = ReadFile(instance_.root() + "/log/events.log");
  EXPECT_NE(events.find("kestrel-nfq 0 0x00000003 stopped: packets"), std::string::npos) << events;
  EXPECT_EQ(Rules(), installed);
  // With the filter stopped the bypass lets traffic pass.
  EXPECT_EQ(Client({"curl", "-sS", "--max-time", "20", "-o", "/dev/null",
                    "http://blocked.example.test/index.html"},
                   &out),
            0)
      << out;
  // Failing closed, in the foreground: with the service gone, traffic is
  // dropped (curl gives up), and SIGTERM stops the filter cleanly.
  const std::string fg_log = instance_.root() + "/nfq-foreground.log";
  // Run in the foreground and failing closed; the loop waits up to 20 s for its start line in the
  // log.
  pid_t fg = Spawn({KESTREL_NFQ, "--foreground", "--fail-closed"}, fg_log);
  for (uint32_t start = platform::GetTickCount32();
       platform::GetTickCount32() - start < 20000 &&
       ReadFile(fg_log).find("(failing closed)") == std::string::npos;) {
    platform::SleepMs(100);
  }
  EXPECT_NE(ReadFile(fg_log).find("filtering queue 0 (failing closed)"), std::string::npos)
      << ReadFile(fg_log);
  // The service is gone, so packets are dropped and curl must fail within its 3 s limit.
  rc = Client({"curl", "-sS", "--max-time", "3", "-o", "/dev/null", "http://10.213.0.2/index.html"},
              &out);
  EXPECT_NE(rc, 0) << out;
  // SIGTERM must give a normal exit with status 0 and the dropping message in the log.
  kill(fg, SIGTERM);
  int status = 0;
  waitpid(fg, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(fg_log);
  EXPECT_NE(ReadFile(fg_log).find("traffic is dropped until it can"), std::string::npos)
      << ReadFile(fg_log);
  std::string fg_text = ReadFile(fg_log);
  // Reports from a sanitizer build would land in this output; none may appear.
  EXPECT_EQ(fg_text.find("Sanitizer"), std::string::npos) << fg_text;
  EXPECT_EQ(fg_text.find("runtime error"), std::string::npos) << fg_text;

  // The filter's own output (a sanitizer build's reports land there).
  std::string filter_out = ReadFile(instance_.root() + "/log/kestrel-nfq.out");
  // The service-run filter's output gets the same check before the rules are removed and no
  // KESTREL_NFQ line may remain.
  EXPECT_EQ(filter_out.find("Sanitizer"), std::string::npos) << filter_out;
  EXPECT_EQ(filter_out.find("runtime error"), std::string::npos) << filter_out;
  ASSERT_EQ(RunProgram({KESTREL_NFQ, "--remove-rules"}, &out), 0) << out;
  EXPECT_EQ(Rules().find("KESTREL_NFQ"), std::string::npos) << Rules();
}

// Without CAP_NET_ADMIN the filter refuses to run and says why.
TEST(NfqPrivilegeTest, RefusesWithoutTheCapability) {
  // The program is run as an unprivileged user and group with no supplementary groups; each option
  // must exit with 1 and name the missing capability.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program without its capabilities";
  if (RunProgram({"sh", "-c", "command -v setpriv"}) != 0) GTEST_SKIP() << "needs setpriv";
  for (const char* option : {"--foreground", "--install-rules", "--remove-rules"}) {
    std::string out;
    int rc = RunProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KESTREL_NFQ, option}, &out);
    EXPECT_EQ(rc, 1) << option << ": " << out;
    EXPECT_NE(out.find("needs the CAP_NET_ADMIN capability"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kestrel::filter
