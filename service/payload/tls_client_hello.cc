#include "service/payload/tls_client_hello.h"

#include "service/payload/byte_reader.h"

namespace kestrel::service {

bool ParseTlsClientHello(const uint8_t* data, size_t size, std::string_view* name) {
  if (data == nullptr || size < 5) return false;
  // An SSL 2 hello, a record other than handshake, or a version below 3.
  if ((data[0] & 0x80) && data[2] == 1) return false;
  if (data[0] != 22) return false;
  if (data[1] < 3) return false;
  size_t record_len = size_t{data[3]} * 256 + data[4] + 5;
  if (record_len > size) return false;
  ByteReader r(data, record_len);  // only the record from here on
  uint8_t handshake_type;
  if (!r.Skip(5) || !r.U8(&handshake_type) || handshake_type != 1) return false;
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
  ByteReader extensions(nullptr, 0);
  if (!r.U16(&extensions_len) || !r.Sub(extensions_len, &extensions)) return false;
  while (extensions.remaining() > 0) {
    uint16_t type, len;
    ByteReader body(nullptr, 0);
    if (!extensions.U16(&type) || !extensions.U16(&len) || !extensions.Sub(len, &body)) {
      return false;
    }
    if (type != 0) continue;
    uint16_t list_len;
    ByteReader list(nullptr, 0);
    if (!body.U16(&list_len) || !body.Sub(list_len, &list)) return false;
    while (list.remaining() > 0) {
      uint8_t name_type;
      uint16_t name_len;
      ByteReader entry(nullptr, 0);
      if (!list.U8(&name_type) || !list.U16(&name_len) || !list.Sub(name_len, &entry)) {
        return false;
      }
      if (name_type == 0) {
        *name = std::string_view(reinterpret_cast<const char*>(entry.here()), name_len);
        return true;
      }
    }
    return false;  // only the first server_name extension is read
  }
  return false;
}

}  // namespace kestrel::service
