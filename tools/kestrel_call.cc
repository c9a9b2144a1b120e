// kestrel-call: calls one method of the service's interface and prints the
// result and the out values.
//
//   kestrel-call [--server NAME] METHOD [ARG...]
//
// ARGs are the method's in parameters, in order. Numbers are decimal.
// Strings and byte buffers are C-escaped text (\n \r \t \0 \\ \xHH), or
// @FILE for a file's bytes, or (null) for a null pointer. A byte count of -
// is the length of the buffer before it. --server NAME calls the service on
// another computer (TCP, with the shared key); "tcp:NAME" forces TCP.
// `kestrel-call --list` prints the methods; a result the service gives a
// reported transfer is printed with its meaning.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/com/client.h"
#include "platform/instance.h"
#include "service/com/identities.h"

namespace {

using kestrel::com::Args;
using kestrel::com::ParamType;
using kestrel::com::Value;

// Clears out and then copies in, decoding backslash escapes. For example, a\x41\n becomes 'a', 'A'
// and a newline. It returns false on an unknown escape, on a backslash at the end of the text, or
// on a \x without two characters after it.
bool Unescape(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A lone backslash at the end of the text has nothing to escape.
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      // std::string keeps embedded NUL bytes, so \0 puts a real zero byte into the buffer.
      case '0':
        out->push_back('\0');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case 'x': {
        if (i + 2 >= in.size()) return false;
        std::string hex = in.substr(i + 1, 2);
        char* end = nullptr;
        // The end check rejects non-hex digits: for \x4g, strtol stops at 'g', *end is not NUL,
        // and the whole argument fails.
        long v = std::strtol(hex.c_str(), &end, 16);
        if (hex.size() != 2 || *end != '\0') return false;
        out->push_back(static_cast<char>(v));
        // This skips the two hex digits, and the loop's ++i then moves past the second one.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// "(null)" is checked first, so that exact text always means a null pointer rather than the six
// characters. A leading '@' reads a file, and anything else is escaped text decoded straight into
// v->bytes.
bool ParseBlob(const std::string& arg, Value* v, std::string* error) {
  if (arg == "(null)") {
    *v = Value::Null();
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) {
      *error = "cannot read " + arg.substr(1);
      return false;
    }
    // The file is opened in binary mode and read through stream buffer iterators, so every byte is
    // kept, including NULs and newlines.
    v->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  if (!Unescape(arg, &v->bytes)) {
    *error = "bad escape in '" + arg + "'";
    return false;
  }
  return true;
}

// tool_options_test looks for the "Usage: kestrel-call" prefix, the words --version and "Exit
// status", and the exact 666, 668 and 669 lines in this text.
constexpr char kHelp[] =
    "Usage: kestrel-call [OPTION]... METHOD [ARG]...\n"
    "  or:  kestrel-call --list\n"
    "Calls one method of the service's interface (kestrelsvc) and prints its\n"
    "result (HRESULT) and out values.\n"
    "\n"
    "ARGs are the method's in parameters, in order. Numbers are decimal. Strings\n"
    "and byte buffers are C-escaped text (\\n \\r \\t \\0 \\\\ \\xHH), @FILE for a\n"
    "file's bytes, or (null) for a null pointer. A byte count of - is the length\n"
    "of the buffer before it.\n"
    "\n"
    "Options:\n"
    "  -s, --server=NAME  call the service on computer NAME (TCP, with the shared\n"
    "                     key); tcp:NAME forces TCP for this computer too\n"
    "  -l, --list         list the methods with their parameters and exit\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Results of WebFilterData (the decision on a reported transfer):\n"
    "  0    allowed\n"
    "  666  the program is blocked\n"
    "  668  an access rule denies\n"
    "  669  the category service is unreachable and the settings say to refuse\n"
    "\n"
    "Exit status: 0 when the call succeeded, 1 when it failed or the service\n"
    "cannot be reached, 2 on a usage error.\n";

// Returns 2 so that callers can write return Usage(...). The "Try" line is printed even when what
// is null.
int Usage(const char* what) {
  if (what != nullptr) std::fprintf(stderr, "kestrel-call: %s\n", what);
  std::fputs("Try 'kestrel-call --help' for more information.\n", stderr);
  return 2;
}

// What a result of the service means, or null for the usual HRESULTs.
const char* ResultMeaning(int32_t hr) {
  // These numbers and texts must stay the same as the result list in kHelp.
  switch (hr) {
    case 666:
      return "the program is blocked";
    case 668:
      return "an access rule denies";
    case 669:
      return "the category service is unreachable and the settings say to refuse";
    default:
      return nullptr;
  }
}

// Out parameters are marked "out:" because no ARG is given for them on the command line; the call
// fills them in.
void List(const kestrel::com::InterfaceDesc& desc) {
  for (const auto& m : desc.methods) {
    std::printf("%s", m.name);
    for (const auto& p : m.params) {
      std::printf(" %s%s", kestrel::com::IsOut(p.type) ? "out:" : "", p.name);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto& desc = kestrel::service::IDoubleDesc();
  static const option kOptions[] = {{"server", required_argument, nullptr, 's'},
                                    {"list", no_argument, nullptr, 'l'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  std::string server;
  // Options end at METHOD: its arguments may begin with '-'.
  for (int c; (c = getopt_long(argc, argv, "+s:lhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 's':
        server = optarg;
        break;
      case 'l':
        List(desc);
        return 0;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-call (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage(nullptr);
    }
  }
  int i = optind;
  if (i >= argc) return Usage("no METHOD given (kestrel-call --list shows them)");
  // argv[i++] uses up the method name, which is why the error message below refers to argv[i - 1].
  const kestrel::com::MethodDesc* m = desc.ByName(argv[i++]);
  if (m == nullptr) {
    std::string what =
        std::string("no method '") + argv[i - 1] + "' (kestrel-call --list shows them)";
    return Usage(what.c_str());
  }
  // Args has one slot for every parameter, in and out alike, so args[p] always lines up with
  // m->params[p].
  Args args(m->params.size());
  for (size_t p = 0; p < m->params.size(); ++p) {
    const auto& param = m->params[p];
    if (kestrel::com::IsOut(param.type)) continue;
    if (i >= argc) {
      std::fprintf(stderr, "kestrel-call: %s needs %s\n", m->name, param.name);
      return 2;
    }
    std::string arg = argv[i++];
    std::string error;
    if (param.type == ParamType::kInt32) {
      // "-" copies the byte length of the previous parameter. For example, "Double abc -" would
      // give 3 if that parameter were a buffer. For the first parameter, "-" falls through to
      // strtol, which finds no digits and reports an error.
      if (arg == "-" && p > 0) {
        args[p].i = static_cast<int32_t>(args[p - 1].bytes.size());
        continue;
      }
      char* end = nullptr;
      long v = std::strtol(arg.c_str(), &end, 10);
      // An empty ARG or one with trailing text, such as "five", is rejected with exit 2 and the
      // message the option tests look for.
      if (arg.empty() || *end != '\0') {
        std::fprintf(stderr, "kestrel-call: %s must be a number, not '%s'\n", param.name,
                     arg.c_str());
        return 2;
      }
      args[p].i = static_cast<int32_t>(v);
    } else if (!ParseBlob(arg, &args[p], &error)) {
      std::fprintf(stderr, "kestrel-call: %s: %s\n", param.name, error.c_str());
      return 2;
    }
  }
  // Only ARGs left over after every in parameter has taken one are an error; too few ARGs were
  // already caught inside the loop.
  if (i != argc) {
    std::fprintf(stderr, "kestrel-call: too many arguments for %s\n", m->name);
    return 2;
  }
  std::unique_ptr<kestrel::com::RemoteObject> obj;
  std::string error;
  // The instance is checked before connecting, so a missing instance exits with 1, the status for
  // "cannot run", with the message from InstanceExists, and not with the usage status 2.
  if (!kestrel::platform::InstanceExists(kestrel::platform::InstanceRoot(), &error)) {
    std::fprintf(stderr, "kestrel-call: %s\n", error.c_str());
    return 1;
  }
  // server is passed as given; it is empty when --server was not used.
  kestrel::com::HRESULT hr =
      kestrel::com::CreateRemoteInstance(server, kestrel::service::kClsidMiniDcom, desc,
                                         kestrel::platform::InstanceRoot(), &obj, &error);
  if (kestrel::com::Failed(hr)) {
    std::fprintf(stderr,
                 "kestrel-call: cannot reach the service (0x%08X): %s\n"
                 "Is kestrelsvc running? (kestrel-sc query kestrelsvc, systemctl status "
                 "kestrelsvc)\n",
                 static_cast<unsigned>(hr), error.c_str());
    return 1;
  }
  // Call writes the out values into args, and they are printed below.
  hr = obj->Call(*m, args);
  const char* meaning = ResultMeaning(hr);
  if (meaning != nullptr) {
    std::printf("HRESULT 0x%08X (%d: %s)\n", static_cast<unsigned>(hr), hr, meaning);
  } else {
    std::printf("HRESULT 0x%08X (%d)\n", static_cast<unsigned>(hr), hr);
  }
  // Only out parameters are printed, each according to its type; kBytes4Out is printed as
  // space-separated hex bytes.
  for (size_t p = 0; p < m->params.size(); ++p) {
    const auto& param = m->params[p];
    if (param.type == ParamType::kInt32Out) std::printf("%s = %d\n", param.name, args[p].i);
    if (param.type == ParamType::kFloatOut) std::printf("%s = %g\n", param.name, args[p].f);
    if (param.type == ParamType::kBytes4Out) {
      std::printf("%s =", param.name);
      for (unsigned char c : args[p].bytes) std::printf(" %02x", c);
      std::printf("\n");
    }
  }
  return kestrel::com::Failed(hr) ? 1 : 0;
}
