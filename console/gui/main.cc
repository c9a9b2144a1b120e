// kestrel: the administration console.
//   kestrel                     the console of the instance named by KESTREL_HOME
//   kestrel --screenshots=DIR   writes a picture of every window and dialog,
//                               in English and in Russian, into DIR
// Options of the console itself are spelled with two dashes and read before
// a display is opened (so --help and usage errors need none); the ones with
// one dash (-platform, -style, ...) are Qt's and left to it.
#include <getopt.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/gui/kestrel_app.h"
#include "console/gui/screenshots.h"

namespace {

constexpr char kHelp[] =
    "Usage: kestrel [OPTION]... [QT-OPTION]...\n"
    "The administration console of Kestrel for the instance named by KESTREL_HOME\n"
    "(/var/lib/kestrel by default): programs, Internet objects, access rules,\n"
    "limits, the access log and usage charts, and the services of the site's\n"
    "computers. It runs as root or as a member of the site's administrators'\n"
    "group (kestrel-init --group).\n"
    "\n"
    "Options:\n"
    "      --screenshots=DIR  write a picture of every window and dialog, in\n"
    "                         English and in Russian, into DIR/en and DIR/ru,\n"
    "                         and exit (use with -platform offscreen or Xvfb)\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Options with one dash are Qt's own (for instance -platform offscreen).\n"
    "\n"
    "Exit status: 0 when the console ended normally, 1 when the screenshots\n"
    "could not all be written, 2 on a usage error.\n";

int Usage(const std::string& what) {
  if (!what.empty()) std::fprintf(stderr, "kestrel: %s\n", what.c_str());
  std::fputs("Try 'kestrel --help' for more information.\n", stderr);
  return 2;
}

struct ConsoleOptions {
  bool help = false;
  bool version = false;
  bool screenshots = false;
  std::string screenshot_dir;
};

// Reads the console's own options (those with two dashes, and the value
// that follows --screenshots); returns the exit status of a usage error, or
// -1.
int ParseOptions(int argc, char** argv, ConsoleOptions* o) {
  std::vector<char*> ours = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) != 0) continue;
    ours.push_back(argv[i]);
    if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) ours.push_back(argv[++i]);
  }
  ours.push_back(nullptr);
  static const option kLong[] = {{"screenshots", required_argument, nullptr, 's'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int count = static_cast<int>(ours.size()) - 1;
  for (;;) {
    int c = getopt_long(count, ours.data(), ":", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 's':
        if (*optarg == '\0') return Usage("the screenshots' folder must not be empty");
        o->screenshots = true;
        o->screenshot_dir = optarg;
        break;
      case 'h':
        o->help = true;
        break;
      case 'V':
        o->version = true;
        break;
      case ':':
        return Usage(std::string("option '") + ours[optind - 1] + "' requires an argument");
      default:
        if (optopt != 0) {
          std::string name = ours[optind - 1];
          name = name.substr(0, name.find('='));
          return Usage("option '" + name + "' doesn't allow an argument");
        }
        return Usage(std::string("unrecognized option '") + ours[optind - 1] + "'");
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // -h and -V are taken in their short spelling too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "-V") == 0) {
      std::puts("kestrel (Kestrel) " KESTREL_VERSION);
      return 0;
    }
  }
  ConsoleOptions options;
  if (int status = ParseOptions(argc, argv, &options); status >= 0) return status;
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("kestrel (Kestrel) " KESTREL_VERSION);
    return 0;
  }
  kestrel::console::CKestrelApp app(argc, argv);
  if (options.screenshots) {
    return kestrel::console::TakeScreenshots(&app, QString::fromLocal8Bit(options.screenshot_dir));
  }
  if (!app.InitInstance()) return 0;
  return app.exec();
}
