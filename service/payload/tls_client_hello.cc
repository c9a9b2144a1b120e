#include "service/payload/tls_client_hello.h"

#include <cstring>

namespace kestrel::service {
namespace {

constexpr uint8_t kHandshakeRecord = 22;
constexpr uint8_t kClientHello = 1;
constexpr size_t kRecordHeader = 5;
constexpr size_t kHandshakeHeader = 4;

// A cursor over the hello that knows two ends: `end`, where the enclosing
// length (record, hello, extension, list) says the data stops, and `avail`,
// where the bytes at hand stop. Lengths are checked against `end`, so a
// damaged hello is refused even when it is cut short; a read needs its bytes
// before `avail` as well.
class HelloReader {
 public:
  HelloReader(const uint8_t* data, size_t avail, size_t end)
      : data_(data), avail_(avail), end_(end) {}

  size_t remaining() const { return end_ - pos_; }

  bool U8(uint8_t* v) {
    if (!Have(1)) return false;
    *v = data_[pos_++];
    return true;
  }
  bool U16(uint16_t* v) {  // big-endian
    if (!Have(2)) return false;
    *v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool U24(uint32_t* v) {
    if (!Have(3)) return false;
    *v = (uint32_t{data_[pos_]} << 16) | (uint32_t{data_[pos_ + 1]} << 8) | data_[pos_ + 2];
    pos_ += 3;
    return true;
  }
  // Skipping needs no bytes at hand, only room within the enclosing length.
  bool Skip(size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }
  // A reader over the next n bytes (within the enclosing length), which
  // this one skips.
  bool Sub(size_t n, HelloReader* out) {
    if (remaining() < n) return false;
    *out = HelloReader(data_, avail_, pos_ + n);
    out->pos_ = pos_;
    pos_ += n;
    return true;
  }
  // The next n bytes, when they are at hand.
  bool Bytes(size_t n, std::string_view* out) {
    if (!Have(n)) return false;
    *out = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  bool Have(size_t n) const { return remaining() >= n && pos_ <= avail_ && avail_ - pos_ >= n; }

  const uint8_t* data_;
  size_t avail_;
  size_t end_;
  size_t pos_ = 0;
};

// The ClientHello message from its handshake header on.
bool ReadHello(HelloReader r, std::string_view* name) {
  uint8_t handshake_type;
  if (!r.U8(&handshake_type) || handshake_type != kClientHello) return false;
  // Handshake length (3), client version (2), random (32).
  if (!r.Skip(3 + 2 + 32)) return false;
  uint8_t session_len;
  if (!r.U8(&session_len) || !r.Skip(session_len)) return false;
  uint16_t ciphers_len;
  if (!r.U16(&ciphers_len) || !r.Skip(ciphers_len)) return false;
  uint8_t compression_len;
  if (!r.U8(&compression_len) || !r.Skip(compression_len)) return false;
  // A hello without extensions (SSL 3.0 has none) names nothing.
  uint16_t extensions_len;
  HelloReader extensions(nullptr, 0, 0);
  if (!r.U16(&extensions_len) || !r.Sub(extensions_len, &extensions)) return false;
  while (extensions.remaining() > 0) {
    uint16_t type, len;
    HelloReader body(nullptr, 0, 0);
    if (!extensions.U16(&type) || !extensions.U16(&len) || !extensions.Sub(len, &body)) {
      return false;
    }
    if (type != 0) continue;
    uint16_t list_len;
    HelloReader list(nullptr, 0, 0);
    if (!body.U16(&list_len) || !body.Sub(list_len, &list)) return false;
    while (list.remaining() > 0) {
      uint8_t name_type;
      uint16_t name_len;
      HelloReader entry(nullptr, 0, 0);
      if (!list.U8(&name_type) || !list.U16(&name_len)) return false;
      if (name_type != 0) {
        if (!list.Skip(name_len)) return false;
        continue;
      }
      // An empty name is no name.
      return name_len > 0 && list.Sub(name_len, &entry) && entry.Bytes(name_len, name);
    }
    return false;  // only the first server_name extension is read
  }
  return false;
}

// Joins the handshake bytes of the records at hand, starting with the first
// record, into out (at most kMaxJoinedHello bytes); returns their number.
// The joining stops at a record that is not a handshake record or whose
// header is not at hand.
size_t JoinRecords(const uint8_t* data, size_t size, char* out) {
  size_t joined = 0;
  size_t at = 0;
  while (joined < kMaxJoinedHello && size - at >= kRecordHeader) {
    const uint8_t* h = data + at;
    if (h[0] != kHandshakeRecord || h[1] < 3) break;
    size_t len = size_t{h[3]} * 256 + h[4];
    size_t have = size - at - kRecordHeader;
    size_t take = len < have ? len : have;
    if (take > kMaxJoinedHello - joined) take = kMaxJoinedHello - joined;
    std::memcpy(out + joined, h + kRecordHeader, take);
    joined += take;
    if (take < len) break;  // the rest of this record is not at hand
    at += kRecordHeader + len;
  }
  return joined;
}

}  // namespace

bool ParseTlsClientHello(const uint8_t* data, size_t size, ServerName* out) {
  if (data == nullptr || out == nullptr || size < kRecordHeader) return false;
  // An SSL 2 hello, a record other than handshake, or a version below 3.
  if ((data[0] & 0x80) && data[2] == 1) return false;
  if (data[0] != kHandshakeRecord) return false;
  if (data[1] < 3) return false;
  // Read from the bytes as received: the record length is binary.
  size_t record_len = size_t{data[3]} * 256 + data[4];
  size_t have = size - kRecordHeader;
  const uint8_t* body = data + kRecordHeader;
  size_t message_len = 0;  // the hello with its handshake header
  if (have >= kHandshakeHeader) {
    message_len =
        kHandshakeHeader + ((size_t{body[1]} << 16) | (size_t{body[2]} << 8) | size_t{body[3]});
  }
  if (record_len >= kHandshakeHeader && message_len != 0 && message_len <= record_len) {
    // The whole hello in the first record (the usual case): only the record
    // is read, as far as it is at hand.
    return ReadHello(HelloReader(body, have < record_len ? have : record_len, record_len),
                     &out->name);
  }
  // The hello goes on in the records after the first. The name is usually
  // in the first record: read that alone first, as far as it goes.
  if (message_len != 0) {
    size_t first = have < record_len ? have : record_len;
    if (ReadHello(HelloReader(body, first, message_len), &out->name)) return true;
  }
  // Else read the hello joined from the records at hand.
  size_t joined = JoinRecords(data, size, out->scratch);
  if (joined < kHandshakeHeader) return false;
  const auto* j = reinterpret_cast<const uint8_t*>(out->scratch);
  message_len = kHandshakeHeader + ((size_t{j[1]} << 16) | (size_t{j[2]} << 8) | size_t{j[3]});
  return ReadHello(HelloReader(j, joined < message_len ? joined : message_len, message_len),
                   &out->name);
}

}  // namespace kestrel::service
