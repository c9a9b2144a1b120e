// kestrel-catd: a small HTTPS server that answers the category service's
// requests from a text file, for the tests and the demo.
//
// `kestrel-catd --help` lists the options.
//
// A request "GET /?action=getcat&sitename=NAME" is answered
//   kestreldb|errtext=NAME|errcode=0|data=ID.ID.|
// with the ids the file lists for NAME (one line per site: "NAME ID ID ...";
// "NAME !OTHER" answers with OTHER as the echoed name; a line starting with '#' is a
// comment).
// A site the file does not list gets --default's id, or no id. Connections
// are kept alive. Each request's site name is appended to --log.
// "GET /nestupdate/version.txt" is answered with --update-version's text
// ("1" when not given), for the console's update check.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One parsed line of the sites file. ids keeps the order of the file, and that order becomes the
// order in the data field of the answer.
struct Entry {
  std::string echo;  // the name to echo; empty: the name asked
  std::vector<std::string> ids;
};

// These globals are filled in by main before the first connection is accepted. Serve threads only
// read g_sites and g_default after that.
std::map<std::string, Entry> g_sites;
std::string g_default;
// The console's update number, answered for "/nestupdate/version.txt".
std::string g_update_version = "1";
// Empty means no request log. When set, g_log_mu lets only one Serve thread append to the file at
// a time.
std::string g_log;
std::mutex g_log_mu;

// Blank lines are skipped because no site word can be read from them. A site listed twice keeps
// only its last line, and if a line has several '!' words, the last one wins. For example, "NAME
// 12 !OTHER 7" gives echo OTHER and ids 12 and 7.
bool LoadSites(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // A line is a comment only when '#' is its very first character.
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string site, word;
    if (!(words >> site)) continue;
    Entry e;
    while (words >> word) {
      if (word[0] == '!') {
        e.echo = word.substr(1);
      } else {
        e.ids.push_back(word);
      }
    }
    g_sites[site] = e;
  }
  return true;
}

// Turns %HH into one byte, for example a%2Eb into a.b. '+' is kept as it is, not turned into a
// space.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits the query on '&' and returns the decoded value of the first pair whose key matches
// exactly, or an empty string. For example, "action=getcat&sitename=a%2Eb" gives "a.b" for
// sitename. The key is matched together with its '=', so a name never matches a longer key.
std::string Param(const std::string& query, const std::string& name) {
  size_t p = 0;
  while (p <= query.size()) {
    size_t amp = query.find('&', p);
    std::string pair = query.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
    if (pair.rfind(name + "=", 0) == 0) return Decode(pair.substr(name.size() + 1));
    if (amp == std::string::npos) break;
    p = amp + 1;
  }
  return std::string();
}

std::string Answer(const std::string& target) {
  // The update check ignores any query string and returns before the log is written, so update
  // checks never show up in --log.
  if (target.substr(0, target.find('?')) == "/nestupdate/version.txt") return g_update_version;
  size_t q = target.find('?');
  std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  std::string site = Param(query, "sitename");
  // Every other request is logged, even one with an unknown action or with no sitename, in which
  // case an empty line is written.
  if (!g_log.empty()) {
    std::lock_guard<std::mutex> lock(g_log_mu);
    std::ofstream(g_log, std::ios::app) << site << "\n";
  }
  if (Param(query, "action") != "getcat")
    return "kestreldb|errtext=unknown action|errcode=1|data=|";
  std::string echo = site;
  std::string data;
  auto it = g_sites.find(site);
  if (it != g_sites.end()) {
    if (!it->second.echo.empty()) echo = it->second.echo;
    // Each id is followed by a dot, so ids 12 and 7 give data "12.7.".
    for (const std::string& id : it->second.ids) data += id + ".";
  } else if (!g_default.empty()) {
    data = g_default + ".";
  }
  // For example, an unlisted site NAME with --default=5 gets
  // "kestreldb|errtext=NAME|errcode=0|data=5.|", and with no default it gets an empty data field.
  return "kestreldb|errtext=" + echo + "|errcode=0|data=" + data + "|";
}

// Runs on its own detached thread for one connection. It owns fd and ssl and frees both before it
// returns, on every path.
void Serve(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  timeval tv{30, 0};
  // With this receive timeout, a keep-alive connection left idle for 30 seconds makes SSL_read
  // fail, and the thread ends.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (SSL_accept(ssl) == 1) {
    std::string buf;
    char chunk[4096];
    for (;;) {
      size_t end;
      // Reads until a full header has arrived. Bytes after the blank line stay in buf for the next
      // request on the same connection. If the buffer grows past 64 KiB with no blank line, the
      // connection is closed.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0 || buf.size() > 65536) goto done;
        buf.append(chunk, static_cast<size_t>(n));
      }
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      std::istringstream line(head.substr(0, head.find("\r\n")));
      std::string method, target;
      line >> method >> target;
      // Every reply has status 200. A method other than GET gets errcode 2 in the body rather than
      // an HTTP error.
      std::string body = method == "GET" ? Answer(target) : "kestreldb|errtext=|errcode=2|data=|";
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
      if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) break;
    }
  }
// The goto leaves both nested loops at once when a read fails or a header grows too long.
done:
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(fd);
}

constexpr char kHelp[] =
    "Usage: kestrel-catd --port=PORT --cert=CERT --key=KEY --sites=FILE [OPTION]...\n"
    "A small HTTPS server that answers the category service's requests from a text\n"
    "file (one line per site: NAME ID ID ...; NAME !OTHER answers with OTHER as the\n"
    "echoed name; # starts a comment), for the tests and the demo.\n"
    "\n"
    "Options:\n"
    "  -p, --port=PORT           port to listen on (1..65535)\n"
    "  -c, --cert=FILE           the server's certificate chain (PEM)\n"
    "  -k, --key=FILE            its private key (PEM)\n"
    "  -s, --sites=FILE          the sites and their category ids\n"
    "  -l, --listen=ADDR         address to listen on (default 127.0.0.1)\n"
    "  -d, --default=ID          the id of a site the file does not list (default\n"
    "                            none)\n"
    "      --log=FILE            append each request's site name to FILE\n"
    "      --update-version=TEXT the answer to the console's update check (default 1)\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 1 when it cannot start (the message says why), 2 on a usage\n"
    "error; otherwise it runs until it is killed.\n";

// Returns 2, the usage-error status, so main can write return Usage(...).
int Usage(const std::string& what = "") {
  if (!what.empty()) std::fprintf(stderr, "kestrel-catd: %s\n", what.c_str());
  std::fputs("Try 'kestrel-catd --help' for more information.\n", stderr);
  return 2;
}

// These values start at 256, above every char value, so they cannot clash with the short option
// letters in getopt_long's results.
enum LongOnly { kLog = 256, kUpdateVersion };

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"port", required_argument, nullptr, 'p'},
                                    {"cert", required_argument, nullptr, 'c'},
                                    {"key", required_argument, nullptr, 'k'},
                                    {"sites", required_argument, nullptr, 's'},
                                    {"listen", required_argument, nullptr, 'l'},
                                    {"default", required_argument, nullptr, 'd'},
                                    {"log", required_argument, nullptr, kLog},
                                    {"update-version", required_argument, nullptr, kUpdateVersion},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  std::string cert, key, sites, listen_addr = "127.0.0.1";
  int port = 0;
  for (int c; (c = getopt_long(argc, argv, "p:c:k:s:l:d:hV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'p': {
        char* end = nullptr;
        long v = std::strtol(optarg, &end, 10);
        // end == optarg catches an empty value, and *end catches trailing text. The range check
        // rejects 0, which main also takes to mean "no port given".
        if (end == optarg || *end != '\0' || v <= 0 || v > 65535) {
          return Usage(std::string("bad port '") + optarg + "': give 1..65535");
        }
        port = static_cast<int>(v);
        break;
      }
      case 'c':
        cert = optarg;
        break;
      case 'k':
        key = optarg;
        break;
      case 's':
        sites = optarg;
        break;
      case 'l':
        listen_addr = optarg;
        break;
      case 'd':
        g_default = optarg;
        break;
      case kLog:
        g_log = optarg;
        break;
      case kUpdateVersion:
        g_update_version = optarg;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::printf("kestrel-catd (Kestrel) %s\n", KESTREL_VERSION);
        return 0;
      default:
        return Usage();
    }
  }
  if (optind < argc) return Usage(std::string("unexpected argument '") + argv[optind] + "'");
  if (port == 0 || cert.empty() || key.empty() || sites.empty()) {
    return Usage("--port, --cert, --key and --sites are needed");
  }
  if (!LoadSites(sites)) {
    std::fprintf(stderr, "kestrel-catd: cannot read %s\n", sites.c_str());
    return 1;
  }
  // With SIGPIPE ignored, writing to a client that has gone away returns an error instead of
  // ending the process, so SSL_write fails and only that connection's thread ends.
  signal(SIGPIPE, SIG_IGN);
  // One context is shared by every Serve thread; each connection gets its own SSL object from it.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "kestrel-catd: bad certificate or key\n");
    return 1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets a restarted server bind the port again while old connections on it are still
  // in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton with AF_INET accepts only a dotted IPv4 address; a host name makes this branch fail
  // with "cannot listen".
  if (inet_pton(AF_INET, listen_addr.c_str(), &addr.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 32) != 0) {
    std::fprintf(stderr, "kestrel-catd: cannot listen on %s:%d\n", listen_addr.c_str(), port);
    return 1;
  }
  std::printf("kestrel-catd: listening on %s:%d with %zu sites\n", listen_addr.c_str(), port,
              g_sites.size());
  // The flush makes the listening line reach a reader of a pipe as soon as the socket is
  // listening, rather than when the buffer fills.
  std::fflush(stdout);
  for (;;) {
    // A failed accept is simply retried. Every connection gets its own detached thread, with no
    // limit on how many run at once.
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread(Serve, ctx, c).detach();
  }
}
