// HTTPS requests for the category lookup and the console's update check,
// over libcurl: a session (the agent name), a connection to one host and
// port (one curl handle, so the TCP and TLS connection is kept alive between
// requests), and a GET with headers whose answer is read once, up to a
// maximum size.
//
// The server's certificate is verified against the system's trust store and
// an optional CA file. Connect and total time-outs are short, so a dead host
// does not hold a caller for long.
//
// Thread safety: one request at a time per connection (the caller
// serialises); libcurl's global set-up is done once per process.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::platform {

inline constexpr long kInetConnectTimeoutMs = 3000;
inline constexpr long kInetTotalTimeoutMs = 5000;

class InetConnection {
 public:
  InetConnection() = default;
  ~InetConnection();
  InetConnection(const InetConnection&) = delete;
  InetConnection& operator=(const InetConnection&) = delete;

  // Opens the session and the connection's handle (no network traffic yet).
  // False when the library cannot be set up; *error is libcurl's code.
  bool Open(const std::string& agent, const std::string& host, int port, const std::string& ca_file,
            int* error);
  bool is_open() const { return curl_ != nullptr; }
  void Close();

  // GET https://host:port<object> with the extra header lines (CR LF
  // separated). True when an answer arrived (any status); *answer holds at
  // most max_bytes of its body. False with *error = libcurl's code.
  bool Get(const std::string& object, const std::string& headers, size_t max_bytes,
           std::string* answer, int* error);

 private:
  void* curl_ = nullptr;
  std::string agent_, host_, ca_file_;
  int port_ = 443;
};

// URL escaping of a query value (RFC 3986 unreserved characters kept).
std::string EscapeQueryValue(const std::string& value);

}  // namespace kestrel::platform
