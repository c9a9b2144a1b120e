// The call protocol's frames and their encoding.
//
// Every frame is a 4-byte little-endian length (of what follows, at most
// kMaxFrame), a 1-byte type and a body. Integers are little-endian; a string
// or byte parameter is a 4-byte signed length (-1 for null) and its bytes.
// The reader checks every length before it reads; a frame that does not
// decode exactly is rejected and its connection closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/interface_desc.h"

namespace kestrel::com {

inline constexpr uint32_t kMaxFrame = (1u << 20) + 256;
inline constexpr uint32_t kMaxBytesParam = 1u << 20;
inline constexpr uint8_t kProtocolVersion = 1;
inline constexpr size_t kNonceSize = 32;
inline constexpr size_t kMacSize = 32;

enum class FrameType : uint8_t {
  kHello = 1,      // server: version, auth required, nonce
  kAuth = 2,       // client: HMAC-SHA256(key, nonce)
  kAuthOk = 3,     // server
  kCreate = 10,    // client: clsid, iid
  kCreated = 11,   // server: hresult, object id
  kCall = 12,      // client: object id, slot, in and out arguments
  kReturn = 13,    // server: hresult, out arguments
  kRelease = 14,   // client: object id
  kReleased = 15,  // server: remaining count
};

class WireWriter {
 public:
  explicit WireWriter(FrameType type) : buf_(own_) { Start(type); }
  // Writes into a caller's buffer, reusing its memory from frame to frame.
  WireWriter(FrameType type, std::string* buf) : buf_(*buf) { Start(type); }
  // buf_ may refer to own_: a copy or a move would write into the source.
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;
  void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) buf_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);
  void Raw(std::string_view s) { buf_.append(s); }
  void GuidBytes(const Guid& g);
  void Blob(bool is_null, std::string_view s);
  // The finished frame with its length filled in.
  const std::string& Finish();

 private:
  void Start(FrameType type) {
    buf_.assign(4, '\0');
    buf_.push_back(static_cast<char>(type));
  }
  std::string own_;
  std::string& buf_;
};

class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool U8(uint8_t* v);
  bool U16(uint16_t* v);
  bool U32(uint32_t* v);
  bool I32(int32_t* v);
  bool F32(float* v);
  bool Raw(size_t n, std::string* out);
  bool GuidBytes(Guid* g);
  bool Blob(bool* is_null, std::string* out, uint32_t max);
  bool AtEnd() const { return p_ == end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Arguments of a call: every parameter, in order (outs carry the caller's
// current value).
void EncodeArgs(const MethodDesc& m, const Args& args, WireWriter* w);
bool DecodeArgs(const MethodDesc& m, WireReader* r, Args* args);
// The out parameters only, after the call.
void EncodeOuts(const MethodDesc& m, const Args& args, WireWriter* w);
bool DecodeOuts(const MethodDesc& m, WireReader* r, Args* args);

// A whole kCall body (after the type byte): object id, slot, arguments
// decoded against the interface. What the server runs on every call frame;
// also the fuzz target's entry.
bool DecodeCallBody(const InterfaceDesc& itf, const uint8_t* body, size_t size, uint32_t* object_id,
                    const MethodDesc** method, Args* args);

}  // namespace kestrel::com
