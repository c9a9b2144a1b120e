// kestrel-catd: a small HTTPS server that answers the category service's
// requests from a text file, for the tests and the demo.
//
//   kestrel-catd --port P --cert CERT --key KEY --sites FILE
//                [--listen ADDR] [--default ID] [--log FILE]
//                [--update-version N]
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

struct Entry {
  std::string echo;  // the name to echo; empty: the name asked
  std::vector<std::string> ids;
};

std::map<std::string, Entry> g_sites;
std::string g_default;
// The console's update number, answered for "/nestupdate/version.txt".
std::string g_update_version = "1";
std::string g_log;
std::mutex g_log_mu;

bool LoadSites(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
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
  if (target.substr(0, target.find('?')) == "/nestupdate/version.txt") return g_update_version;
  size_t q = target.find('?');
  std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  std::string site = Param(query, "sitename");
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
    for (const std::string& id : it->second.ids) data += id + ".";
  } else if (!g_default.empty()) {
    data = g_default + ".";
  }
  return "kestreldb|errtext=" + echo + "|errcode=0|data=" + data + "|";
}

void Serve(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (SSL_accept(ssl) == 1) {
    std::string buf;
    char chunk[4096];
    for (;;) {
      size_t end;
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
      std::string body = method == "GET" ? Answer(target) : "kestreldb|errtext=|errcode=2|data=|";
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
      if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) break;
    }
  }
done:
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(fd);
}

int Usage() {
  std::fprintf(stderr,
               "usage: kestrel-catd --port P --cert CERT --key KEY --sites FILE\n"
               "                    [--listen ADDR] [--default ID] [--log FILE]\n"
               "                    [--update-version N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key, sites, listen_addr = "127.0.0.1";
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--port")
      port = std::atoi(v.c_str());
    else if (a == "--cert")
      cert = v;
    else if (a == "--key")
      key = v;
    else if (a == "--sites")
      sites = v;
    else if (a == "--listen")
      listen_addr = v;
    else if (a == "--default")
      g_default = v;
    else if (a == "--log")
      g_log = v;
    else if (a == "--update-version")
      g_update_version = v;
    else
      return Usage();
  }
  if (argc % 2 != 1 || port <= 0 || port > 65535 || cert.empty() || key.empty() || sites.empty()) {
    return Usage();
  }
  if (!LoadSites(sites)) {
    std::fprintf(stderr, "kestrel-catd: cannot read %s\n", sites.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "kestrel-catd: bad certificate or key\n");
    return 1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, listen_addr.c_str(), &addr.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 32) != 0) {
    std::fprintf(stderr, "kestrel-catd: cannot listen on %s:%d\n", listen_addr.c_str(), port);
    return 1;
  }
  std::printf("kestrel-catd: listening on %s:%d with %zu sites\n", listen_addr.c_str(), port,
              g_sites.size());
  std::fflush(stdout);
  for (;;) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread(Serve, ctx, c).detach();
  }
}
