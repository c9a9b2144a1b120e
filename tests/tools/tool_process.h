// Runs one of our tools as a real process for the tools' tests: its
// environment (KESTREL_HOME set or not), its working directory, optionally
// as the unprivileged user nobody, with its exit status and its output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrel::testing {

struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output and standard error, in order
};

struct ToolOptions {
  std::string home;  // KESTREL_HOME; empty = unset
  std::string cwd;   // empty = the test's
  bool as_nobody = false;
  int timeout_s = 60;
};

inline ToolRun RunTool(const std::vector<std::string>& argv, const ToolOptions& o) {
  ToolRun r;
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fd[1], 1);
    dup2(pipe_fd[1], 2);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    if (o.home.empty()) {
      unsetenv("KESTREL_HOME");
    } else {
      setenv("KESTREL_HOME", o.home.c_str(), 1);
    }
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    alarm(static_cast<unsigned>(o.timeout_s));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fd[1]);
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipe_fd[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace kestrel::testing
