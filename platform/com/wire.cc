/*
 * Encodes and decodes the call protocol's little-endian frames. WireWriter appends fields after a
 * four-byte length placeholder and the type byte, and Finish patches the length in; WireReader
 * walks a bounded byte range, and each getter fails without advancing when too few bytes remain.
 * The argument codecs drive both from a method's parameter types: a call carries every parameter
 * and a return only the outs.
 */
#include "platform/com/wire.h"

#include <cstring>

namespace kestrel::com {

void WireWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

void WireWriter::GuidBytes(const Guid& g) {
  auto b = g.Bytes();
  buf_.append(reinterpret_cast<const char*>(b.data()), b.size());
}

void WireWriter::Blob(bool is_null, std::string_view s) {
  if (is_null) {
    // Null is sent as length -1, which Blob on the reading side turns back into is_null with an
    // empty string.
    I32(-1);
    return;
  }
  U32(static_cast<uint32_t>(s.size()));
  buf_.append(s);
}

const std::string& WireWriter::Finish() {
  // The length counts the type byte and body but not the length word itself: a type byte plus 6
  // body bytes makes buf_ 11 bytes and the length 7.
  uint32_t len = static_cast<uint32_t>(buf_.size() - 4);
  for (int i = 0; i < 4; ++i) buf_[static_cast<size_t>(i)] = static_cast<char>(len >> (8 * i));
  return buf_;
}

bool WireReader::U8(uint8_t* v) {
  if (end_ - p_ < 1) return false;
  *v = *p_++;
  return true;
}

bool WireReader::U16(uint16_t* v) {
  if (end_ - p_ < 2) return false;
  *v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
  p_ += 2;
  return true;
}

bool WireReader::U32(uint32_t* v) {
  if (end_ - p_ < 4) return false;
  *v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
       (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
  p_ += 4;
  return true;
}

bool WireReader::I32(int32_t* v) {
  uint32_t u;
  if (!U32(&u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}

bool WireReader::F32(float* v) {
  uint32_t bits;
  if (!U32(&bits)) return false;
  std::memcpy(v, &bits, 4);
  return true;
}

bool WireReader::Raw(size_t n, std::string* out) {
  // Compares against the bytes that remain instead of forming p_ + n, so a huge n cannot yield a
  // pointer past end_.
  if (static_cast<size_t>(end_ - p_) < n) return false;
  out->assign(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return true;
}

bool WireReader::GuidBytes(Guid* g) {
  if (end_ - p_ < 16) return false;
  *g = Guid::FromBytes(p_);
  p_ += 16;
  return true;
}

bool WireReader::Blob(bool* is_null, std::string* out, uint32_t max) {
  int32_t len;
  if (!I32(&len)) return false;
  if (len == -1) {
    *is_null = true;
    out->clear();
    return true;
  }
  // Any negative length other than -1 fails, and max caps the length before Raw copies anything.
  if (len < 0 || static_cast<uint32_t>(len) > max) return false;
  *is_null = false;
  return Raw(static_cast<size_t>(len), out);
}

void EncodeArgs(const MethodDesc& m, const Args& args, WireWriter* w) {
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Value& v = args[i];
    switch (m.params[i].type) {
      case ParamType::kInt32:
      case ParamType::kInt32Out:
        w->I32(v.i);
        break;
      case ParamType::kFloatOut:
        w->F32(v.f);
        break;
      case ParamType::kString:
      case ParamType::kBytes:
        w->Blob(v.is_null, v.bytes);
        break;
      case ParamType::kBytes4Out: {
        // Exactly four bytes go out whatever the value holds: shorter is zero-padded, longer is
        // cut, so "ab" is sent as 'a', 'b', 0, 0.
        std::string four = v.bytes;
        four.resize(4, '\0');
        w->Raw(four);
        break;
      }
    }
  }
}

bool DecodeArgs(const MethodDesc& m, WireReader* r, Args* args) {
  // The values are reused from call to call, so their buffers are too.
  args->resize(m.params.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    Value& v = (*args)[i];
    // Each reused value is reset before decoding, so no number or null flag from an earlier call
    // carries into this one.
    v.i = 0;
    v.f = 0;
    v.is_null = false;
    bool ok = false;
    switch (m.params[i].type) {
      case ParamType::kInt32:
      case ParamType::kInt32Out:
        ok = r->I32(&v.i);
        break;
      case ParamType::kFloatOut:
        ok = r->F32(&v.f);
        break;
      case ParamType::kString:
        ok = r->Blob(&v.is_null, &v.bytes, kMaxBytesParam);
        // A string ends at its first zero byte, as the callee reads it.
        if (ok && !v.is_null) v.bytes.resize(strnlen(v.bytes.data(), v.bytes.size()));
        break;
      case ParamType::kBytes:
        ok = r->Blob(&v.is_null, &v.bytes, kMaxBytesParam);
        break;
      case ParamType::kBytes4Out:
        ok = r->Raw(4, &v.bytes);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

void EncodeOuts(const MethodDesc& m, const Args& args, WireWriter* w) {
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Value& v = args[i];
    switch (m.params[i].type) {
      case ParamType::kInt32Out:
        w->I32(v.i);
        break;
      case ParamType::kFloatOut:
        w->F32(v.f);
        break;
      case ParamType::kBytes4Out: {
        std::string four = v.bytes;
        four.resize(4, '\0');
        w->Raw(four);
        break;
      }
      default:
        break;
    }
  }
}

bool DecodeOuts(const MethodDesc& m, WireReader* r, Args* args) {
  // Grows args but never shrinks it and leaves in-parameters untouched, so the caller keeps its
  // inputs while only the outs are overwritten.
  if (args->size() < m.params.size()) args->resize(m.params.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    Value& v = (*args)[i];
    bool ok = true;
    switch (m.params[i].type) {
      case ParamType::kInt32Out:
        ok = r->I32(&v.i);
        break;
      case ParamType::kFloatOut:
        ok = r->F32(&v.f);
        break;
      case ParamType::kBytes4Out:
        ok = r->Raw(4, &v.bytes);
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  // A reply with bytes left over after the outs fails even when every out decoded.
  return r->AtEnd();
}

bool DecodeCallBody(const InterfaceDesc& itf, const uint8_t* body, size_t size, uint32_t* object_id,
                    const MethodDesc** method, Args* args) {
  WireReader r(body, size);
  uint16_t slot;
  // The slot selects the method from the interface; an unknown slot or any byte left after the
  // arguments rejects the frame, and *method is set only on success.
  if (!r.U32(object_id) || !r.U16(&slot)) return false;
  const MethodDesc* m = itf.BySlot(slot);
  if (m == nullptr) return false;
  if (!DecodeArgs(*m, &r, args) || !r.AtEnd()) return false;
  *method = m;
  return true;
}

}  // namespace kestrel::com
