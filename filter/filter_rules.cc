/*
 * Installs and removes the packet filter's iptables chain. The chain rejects or drops packets that
 * carry the refuse mark and sends other TCP and UDP packets to an NFQUEUE. Jumps from OUTPUT and
 * INPUT lead into it. Iptables runs each command through RunProgram, which captures stdout and
 * stderr. InstallRules can run repeatedly: a second run with the same options changes nothing and
 * leaves the report empty.
 */
#include "filter/filter_rules.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

namespace kestrel::filter {
namespace {

std::string MarkText() {
  char buf[32];
  // The value and mask are equal, so a packet matches when all the mark's bits are set, whatever
  // its other bits.
  std::snprintf(buf, sizeof buf, "0x%x/0x%x", kRefuseMark, kRefuseMark);
  return buf;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A jump from a built-in chain: OUTPUT leaves by an interface, INPUT
// arrives by one.
std::vector<std::string> Jump(const char* chain, bool include_loopback) {
  std::vector<std::string> rule;
  // Without loopback, OUTPUT gives "! -o lo -j <chain>" and INPUT gives "! -i lo -j <chain>". With
  // loopback, both give "-j <chain>".
  if (!include_loopback) rule = {"!", std::strcmp(chain, "OUTPUT") == 0 ? "-o" : "-i", "lo"};
  rule.push_back("-j");
  rule.push_back(kChain);
  return rule;
}

class Iptables {
 public:
  explicit Iptables(const RuleOptions& o) : program_(o.iptables) {}
  int Run(std::vector<std::string> args, std::string* out) {
    // -w 5 makes iptables wait up to five seconds for the xtables lock instead of failing at once.
    args.insert(args.begin(), {program_, "-w", "5"});
    return RunProgram(args, out);
  }
  // Runs a change; false with *error naming the command and what it said.
  bool Change(std::vector<std::string> args, std::string* report, std::string* error) {
    std::string out;
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    if (Run(args, &out) != 0) {
      *error = program_ + " " + line + ": " + (out.empty() ? "failed" : out);
      while (!error->empty() && error->back() == '\n') error->pop_back();
      return false;
    }
    *report += program_ + " " + line + "\n";
    return true;
  }
  // iptables -C exits 0 only when the rule exists.
  bool Has(const char* chain, const std::vector<std::string>& rule) {
    std::vector<std::string> args = {"-C", chain};
    args.insert(args.end(), rule.begin(), rule.end());
    std::string out;
    return Run(args, &out) == 0;
  }

 private:
  std::string program_;
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of the child, except for the dup2 copies on stdout and stderr,
  // which do not inherit the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so read reaches end of file once the child's copies close.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    *output = argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Gives the exit status, or -1 when the child was killed by a signal. Spawn failures also give
  // -1, with the reason in *output.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Matched packets are rejected or dropped before the queue rules can take them. Without
// fail_closed, --queue-bypass lets packets through when nothing listens on the queue.
std::vector<std::string> ChainRules(const RuleOptions& o) {
  std::string prefix = std::string("-A ") + kChain + " ";
  std::string queue = "-j NFQUEUE --queue-num " + std::to_string(o.queue_num);
  if (!o.fail_closed) queue += " --queue-bypass";
  return {
      prefix + "-p tcp -m mark --mark " + MarkText() + " -j REJECT --reject-with tcp-reset",
      prefix + "-m mark --mark " + MarkText() + " -j DROP",
      prefix + "-p tcp " + queue,
      prefix + "-p udp " + queue,
  };
}

bool InstallRules(const RuleOptions& o, std::string* report, std::string* error) {
  report->clear();
  Iptables ipt(o);
  std::string out;
  std::vector<std::string> wanted = ChainRules(o);
  // A failing -S means the chain does not exist yet.
  if (ipt.Run({"-S", kChain}, &out) != 0) {
    if (!ipt.Change({"-N", kChain}, report, error)) return false;
    out.clear();
  }
  std::vector<std::string> have;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("-A ", 0) == 0) have.push_back(line);
  }
  // Any difference from the wanted rules flushes the chain and appends every rule again, in order.
  if (have != wanted) {
    if (!have.empty() && !ipt.Change({"-F", kChain}, report, error)) return false;
    for (const std::string& rule : wanted) {
      if (!ipt.Change(Split(rule), report, error)) return false;
    }
  }
  // Removes every copy of the jump with the other loopback form, then inserts the wanted jump
  // first in the chain if it is absent.
  for (const char* chain : {"OUTPUT", "INPUT"}) {
    std::vector<std::string> jump = Jump(chain, o.include_loopback);
    std::vector<std::string> other = Jump(chain, !o.include_loopback);
    while (ipt.Has(chain, other)) {
      std::vector<std::string> args = {"-D", chain};
      args.insert(args.end(), other.begin(), other.end());
      if (!ipt.Change(args, report, error)) return false;
    }
    if (!ipt.Has(chain, jump)) {
      std::vector<std::string> args = {"-I", chain, "1"};
      args.insert(args.end(), jump.begin(), jump.end());
      if (!ipt.Change(args, report, error)) return false;
    }
  }
  return true;
}

bool RemoveRules(const RuleOptions& o, std::string* report, std::string* error) {
  report->clear();
  Iptables ipt(o);
  for (const char* chain : {"OUTPUT", "INPUT"}) {
    for (bool loopback : {false, true}) {
      std::vector<std::string> jump = Jump(chain, loopback);
      while (ipt.Has(chain, jump)) {
        std::vector<std::string> args = {"-D", chain};
        args.insert(args.end(), jump.begin(), jump.end());
        if (!ipt.Change(args, report, error)) return false;
      }
    }
  }
  // The jumps go first because iptables will not delete a chain that is still referenced, and -X
  // needs the chain flushed.
  std::string out;
  if (ipt.Run({"-S", kChain}, &out) == 0) {
    if (!ipt.Change({"-F", kChain}, report, error)) return false;
    if (!ipt.Change({"-X", kChain}, report, error)) return false;
  }
  return true;
}

}  // namespace kestrel::filter
