// Interface descriptions: the methods of an interface in slot order, each
// with its typed parameters. One description drives marshalling on both
// sides: the proxy encodes a call from it and the stub decodes the same
// call with it, as a type library drives the marshaller it stands in for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace kestrel::com {

enum class ParamType : uint8_t {
  kInt32 = 1,      // in: int or long
  kString = 2,     // in: an ANSI string; null stays distinct from ""
  kBytes = 3,      // in: bytes whose count is another kInt32 parameter (size_param)
  kInt32Out = 4,   // out: int*, sent with the caller's value and returned
  kFloatOut = 5,   // out: float*, likewise
  kBytes4Out = 6,  // out: unsigned char* receiving 4 bytes, likewise
};

inline bool IsOut(ParamType t) {
  return t == ParamType::kInt32Out || t == ParamType::kFloatOut || t == ParamType::kBytes4Out;
}

struct ParamDesc {
  const char* name;
  ParamType type;
  int size_param = -1;  // kBytes: index of the parameter holding the count
};

struct MethodDesc {
  const char* name;
  uint16_t slot;
  int32_t dispid;
  std::vector<ParamDesc> params;
};

struct InterfaceDesc {
  Guid iid;
  const char* name;
  std::vector<MethodDesc> methods;  // in slot order, from slot 3

  const MethodDesc* BySlot(uint16_t slot) const {
    for (const MethodDesc& m : methods) {
      if (m.slot == slot) return &m;
    }
    return nullptr;
  }
  const MethodDesc* ByName(std::string_view method_name) const {
    for (const MethodDesc& m : methods) {
      if (method_name == m.name) return &m;
    }
    return nullptr;
  }
};

// One argument of a call, whatever its type.
struct Value {
  int32_t i = 0;         // kInt32, kInt32Out
  float f = 0;           // kFloatOut
  bool is_null = false;  // kString, kBytes
  std::string bytes;     // kString, kBytes, kBytes4Out (4 bytes)

  static Value Int(int32_t v) {
    Value x;
    x.i = v;
    return x;
  }
  static Value Str(std::string_view s) {
    Value x;
    x.bytes.assign(s);
    return x;
  }
  static Value Null() {
    Value x;
    x.is_null = true;
    return x;
  }
};

using Args = std::vector<Value>;

}  // namespace kestrel::com
