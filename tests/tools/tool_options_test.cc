// The command-line conventions of every program, as one table: --help on
// standard output with exit 0, --version, usage errors on standard error
// with exit 2 and a pointer to --help, and both "--opt value" and
// "--opt=value".
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// The exit code stays -1 when the child did not exit normally, for example when a signal ended it,
// so no real exit status can match it.
struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

// Runs argv with an instance root that does not exist, standard output and
// standard error captured apart.
Outcome RunTool(const std::vector<std::string>& argv) {
  // Each run truncates and reuses the same two files in this directory. Runs cannot overlap
  // because the parent waits for each child before it reads the files.
  std::string dir = std::string(std::getenv("KESTREL_TEST_TMP"));
  std::filesystem::create_directories(dir);
  std::string out_path = dir + "/out", err_path = dir + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    // This instance root is never created, so every tool finds no instance;
    // NoInstanceSaysToRunKestrelInit depends on this, and the option tests show that usage errors
    // are reported before any instance is looked for.
    setenv("KESTREL_HOME", (dir + "/no-instance").c_str(), 1);
    // Output goes to two files rather than one pipe, so a test can require an empty standard error
    // for --help and an empty standard output for usage errors.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 97 and 98 mark failures of this harness. They differ from the 0, 1 and 2 the tests expect,
    // so such a failure shows up as a mismatch.
    if (out < 0 || err < 0) _exit(97);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    // execv takes non-const char pointers. The strings in argv stay alive until execv replaces the
    // process, so pointing at their buffers works.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(98);
  }
  Outcome o;
  int status = 0;
  // The parent waits for the child to exit before it reads the files, so the files already hold
  // all of the tool's output.
  waitpid(pid, &status, 0);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = kestrel::testing::ReadFile(out_path);
  o.err = kestrel::testing::ReadFile(err_path);
  return o;
}

struct Tool {
  const char* name;
  const char* path;
};
// Each name must match both the "Usage: NAME" line and the "NAME (Kestrel) VERSION" line that its
// program prints. The console is listed only when the build defines KESTREL_CONSOLE.
const Tool kTools[] = {
    {"kestrelsvc", KESTRELSVC},         {"kestrel-sc", KESTREL_SC},
    {"kestrel-init", KESTREL_INIT},     {"kestrel-call", KESTREL_CALL},
    {"kestrel-load", KESTREL_LOAD},     {"kestrel-catd", KESTREL_CATD},
    {"kestrel-replay", KESTREL_REPLAY}, {"kestrel-nfq", KESTREL_NFQ},
    {"kestrel-report", KESTREL_REPORT},
#ifdef KESTREL_CONSOLE
    {"kestrel", KESTREL_CONSOLE},
#endif
};

TEST(ToolOptionsTest, EveryToolHasHelpVersionAndUsageErrors) {
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    for (const char* help : {"--help", "-h"}) {
      Outcome o = RunTool({t.path, help});
      EXPECT_EQ(o.exit_code, 0);
      // rfind with position 0 can only match at the start, so this checks that the output begins
      // with "Usage: " and the tool's name.
      EXPECT_EQ(o.out.rfind(std::string("Usage: ") + t.name, 0), 0u) << o.out;
      EXPECT_NE(o.out.find("--version"), std::string::npos);
      EXPECT_NE(o.out.find("Exit status"), std::string::npos);
      EXPECT_EQ(o.err, "");
    }
    Outcome v = RunTool({t.path, "--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, std::string(t.name) + " (Kestrel) " KESTREL_VERSION "\n");
    EXPECT_EQ(v.err, "");
    // --help takes no argument, so "--help=x" must be a usage error like an unknown option: exit
    // 2, nothing on standard output, and the "Try 'NAME --help'" line.
    for (const char* bad : {"--no-such-option", "--help=x"}) {
      Outcome o = RunTool({t.path, bad});
      EXPECT_EQ(o.exit_code, 2) << bad;
      EXPECT_EQ(o.out, "") << bad;
      EXPECT_NE(o.err.find(std::string("Try '") + t.name + " --help'"), std::string::npos) << o.err;
    }
  }
}

// Bad values and missing operands: exit 2, nothing on standard output, and
// a message that names what was wrong, in both spellings of an option.
TEST(ToolOptionsTest, BadValuesSayWhatFailed) {
  struct Case {
    std::vector<std::string> argv;
    const char* says;
  };
  // Each expected text only has to appear somewhere in standard error. For example, "--port=abc"
  // must give a message containing "bad port 'abc'", but the message may say more.
  const std::vector<Case> cases = {
      {{KESTREL_INIT, "--port", "99999"}, "bad port '99999'"},
      {{KESTREL_INIT, "--port=abc"}, "bad port 'abc'"},
      {{KESTREL_INIT, "--engine=oracle"}, "unknown engine 'oracle'"},
      {{KESTREL_INIT, "--category-port", "0"}, "bad category port '0'"},
      {{KESTREL_INIT, "--dsn"}, "requires an argument"},
      {{KESTREL_INIT, "--computer-name="}, "the computer name must not be empty"},
      {{KESTREL_INIT, "--role", "site"}, "--role applies to the postgresql engine only"},
      {{KESTREL_INIT, "extra"}, "unexpected argument 'extra'"},
      {{KESTREL_LOAD, "--connections", "0"}, "bad connections '0'"},
      {{KESTREL_LOAD, "--connections=300"}, "bad connections '300'"},
      {{KESTREL_LOAD, "--seconds=-1"}, "bad seconds '-1'"},
      {{KESTREL_LOAD, "--payload", "4"}, "bad payload '4'"},
      {{KESTREL_CATD, "--port=70000"}, "bad port '70000'"},
      {{KESTREL_CATD, "--port", "4443"}, "--port, --cert, --key and --sites are needed"},
      {{KESTREL_CALL}, "no METHOD given"},
      {{KESTREL_CALL, "--server=x", "NoSuchMethod"}, "no method 'NoSuchMethod'"},
      {{KESTREL_CALL, "Double", "five"}, "x must be a number, not 'five'"},
      {{KESTREL_SC}, "no COMMAND given"},
      {{KESTREL_SC, "query"}, "no service NAME given"},
      {{KESTREL_REPLAY, "--print"}, "no capture FILE given"},
      {{KESTREL_REPLAY, "--client=a", "--map", "m", "f.pcap"}, "--client and --map exclude"},
      {{KESTRELSVC, "now"}, "unexpected argument 'now'"},
      {{KESTREL_NFQ, "--queue-num", "70000"}, "bad queue number '70000'"},
      {{KESTREL_NFQ, "--queue-num=x"}, "bad queue number 'x'"},
      {{KESTREL_NFQ, "--install-rules", "--remove-rules"}, "exclude each other"},
      {{KESTREL_NFQ, "now"}, "unexpected argument 'now'"},
      {{KESTREL_REPORT, "--day", "2026-02-30"}, "bad day '2026-02-30'"},
      {{KESTREL_REPORT, "--month=2026-13"}, "bad month '2026-13'"},
      {{KESTREL_REPORT, "--from=2026-03-02", "--to", "2026-03-01"}, "ends (2026-03-01) before"},
      {{KESTREL_REPORT, "--to=2026-03-01"}, "--to needs --from"},
      {{KESTREL_REPORT, "--day=2026-03-01", "--month", "2026-03"}, "exclude each other"},
      {{KESTREL_REPORT, "--only", "users"}, "unknown section 'users'"},
      {{KESTREL_REPORT, "--top=-1"}, "bad top '-1'"},
      {{KESTREL_REPORT, "--summary", "--csv"}, "--summary excludes --csv"},
      {{KESTREL_REPORT, "today"}, "unexpected argument 'today'"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The argv is joined with spaces only so that a failure message shows which command line
    // broke.
    for (const std::string& a : c.argv) line += a + " ";
    SCOPED_TRACE(line);
    Outcome o = RunTool(c.argv);
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
}

// What running needs but does not find: exit 1 and what to do.
TEST(ToolOptionsTest, NoInstanceSaysToRunKestrelInit) {
  for (const char* tool : {KESTREL_CALL, KESTREL_LOAD, KESTREL_REPORT}) {
    SCOPED_TRACE(tool);
    // kestrel-call needs a valid METHOD and its ARG before it checks for an instance, so it gets
    // "Double 5". For the other tools this first run is discarded and each of them is run again
    // with no arguments.
    Outcome o = RunTool({tool, "--server=", "Double", "5"});
    if (std::string(tool) != KESTREL_CALL) o = RunTool({tool});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("no instance at"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("run kestrel-init"), std::string::npos) << o.err;
  }
}

// "--opt value" and "--opt=value" mean the same.
TEST(ToolOptionsTest, BothSpellingsOfAnOptionAgree) {
  std::string capture = std::string(KESTREL_SOURCE_DIR) + "/tests/data/captures/http.pcap";
  // All three spellings of --client must give byte-identical output. Only the spaced form is
  // checked for exit 0 and for the client path in its output, and the other two are compared
  // against it.
  Outcome spaced = RunTool({KESTREL_REPLAY, "--print", "--client", "C:\\a.exe", capture});
  Outcome joined = RunTool({KESTREL_REPLAY, "--print", "--client=C:\\a.exe", capture});
  Outcome short_form = RunTool({KESTREL_REPLAY, "--print", "-c", "C:\\a.exe", capture});
  EXPECT_EQ(spaced.exit_code, 0) << spaced.err;
  EXPECT_NE(spaced.out.find("C:\\a.exe"), std::string::npos) << spaced.out;
  EXPECT_EQ(joined.out, spaced.out);
  EXPECT_EQ(short_form.out, spaced.out);
}

// kestrel-call spells out what the decisions on a transfer mean.
TEST(ToolOptionsTest, CallHelpSpellsOutTheResults) {
  // These texts must match the lines in kestrel-call's kHelp and in ResultMeaning, including the
  // two spaces after each number.
  Outcome o = RunTool({KESTREL_CALL, "--help"});
  for (const char* meaning :
       {"666  the program is blocked", "668  an access rule denies",
        "669  the category service is unreachable and the settings say to refuse"}) {
    EXPECT_NE(o.out.find(meaning), std::string::npos) << meaning;
  }
}

}  // namespace
