/*
 * A connection keeps its target and one curl handle between Open and Close. Each Get builds the
 * URL and the header list, sets the handle's options afresh, performs the transfer and frees the
 * list. The answer passes through a size-capped sink.
 */
#include "platform/inet.h"

#include <curl/curl.h>

#include <mutex>
#include <sstream>

namespace kestrel::platform {
namespace {

struct Sink {
  std::string* out;
  size_t max;
};

// Caps the body at max bytes. Example: with max 10, 8 bytes held and a 5-byte chunk, room is 2, so
// two bytes are kept and 5 is returned.
size_t Write(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * n;
  size_t room = sink->max > sink->out->size() ? sink->max - sink->out->size() : 0;
  sink->out->append(data, bytes < room ? bytes : room);
  return bytes;  // the rest of a longer answer is read and dropped
}

// Runs curl_global_init once per process, whichever thread opens first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

InetConnection::~InetConnection() { Close(); }

bool InetConnection::Open(const std::string& agent, const std::string& host, int port,
                          const std::string& ca_file, int* error) {
  // Reopening drops the previous handle first, so Open does not leak one.
  Close();
  GlobalInit();
  CURL* c = curl_easy_init();
  if (c == nullptr) {
    *error = CURLE_FAILED_INIT;
    return false;
  }
  curl_ = c;
  agent_ = agent;
  host_ = host;
  port_ = port;
  ca_file_ = ca_file;
  return true;
}

void InetConnection::Close() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = nullptr;
}

bool InetConnection::Get(const std::string& object, const std::string& headers, size_t max_bytes,
                         std::string* answer, int* error) {
  if (curl_ == nullptr) {
    *error = CURLE_FAILED_INIT;
    return false;
  }
  CURL* c = static_cast<CURL*>(curl_);
  std::string url = "https://" + host_ + ":" + std::to_string(port_) + object;
  answer->clear();
  Sink sink{answer, max_bytes};
  curl_slist* list = nullptr;
  std::istringstream lines(headers);
  std::string line;
  while (std::getline(lines, line)) {
    // Header lines may end in CR LF. getline splits on LF, the CR is dropped here, and blank lines
    // add nothing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
  }
  // Always sent, after the caller's lines.
  list = curl_slist_append(list, "Accept: */*");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kInetConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kInetTotalTimeoutMs);
  // Keeps libcurl from using signals for its time-outs, which a multithreaded process needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Refuses any scheme but https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  if (!ca_file_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
  CURLcode rc = curl_easy_perform(c);
  // The handle keeps the list pointer for later transfers, so the list is detached before it is
  // freed.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  if (rc != CURLE_OK) {
    *error = static_cast<int>(rc);
    return false;
  }
  return true;
}

std::string EscapeQueryValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : value) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // Example: a space (0x20) becomes %20 and a slash (0x2F) becomes %2F.
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace kestrel::platform
