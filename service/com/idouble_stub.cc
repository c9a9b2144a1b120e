// The stub of IDouble: unpacks a marshalled call into the C++ method and
// packs the out parameters back.
#include <algorithm>
#include <cstring>
#include <string>

#include "service/com/identities.h"
#include "service/com/idouble.h"

namespace kestrel::service {
namespace {

// A null Value becomes a null pointer rather than an empty string, so the callee can tell a
// missing string from an empty one.
const char* Str(const com::Value& v) { return v.is_null ? nullptr : v.bytes.c_str(); }

}  // namespace

HRESULT IDoubleStub(void* itf, const com::MethodDesc& m, com::Args& a) {
  // itf must point to an IDouble; m.slot picks the method, and a holds its arguments in
  // declaration order.
  auto* o = static_cast<IDouble*>(itf);
  switch (m.slot) {
    case kSlotDouble:
      // Out parameters are passed as addresses inside a, so whatever the callee writes stays in
      // the arguments after it returns.
      return o->Double(a[0].i, &a[1].i);
    case kSlotAdminUserBlock:
      return o->AdminUserBlock(a[0].i);
    case kSlotAdminUserUnBlock:
      return o->AdminUserUnBlock(a[0].i);
    case kSlotAdminGroupBlock:
      return o->AdminGroupBlock(a[0].i);
    case kSlotAdminGroupUnBlock:
      return o->AdminGroupUnBlock(a[0].i);
    case kSlotAdminTrafAdd:
      return o->AdminTrafAdd(a[0].i);
    case kSlotAdminTimeAdd:
      return o->AdminTimeAdd(a[0].i);
    case kSlotAdminUserTimeAdd:
      return o->AdminUserTimeAdd(a[0].i);
    case kSlotAdminGroupTimeAdd:
      return o->AdminGroupTimeAdd(a[0].i);
    case kSlotAdminReloadConditions:
      return o->AdminReloadConditions();
    case kSlotAdminGetTrafTimeData:
      return o->AdminGetTrafTimeData(a[0].i, &a[1].i, &a[2].f, &a[3].i, &a[4].i, &a[5].f, &a[6].i);
    case kSlotAdminReloadLimitData:
      return o->AdminReloadLimitData(a[0].i, a[1].i);
    case kSlotAdminGroupChanged:
      return o->AdminGroupChanged(a[0].i, a[1].i);
    case kSlotDcomFetch: {
      unsigned char four[4] = {};
      // At most 4 incoming bytes are copied and the rest stay zero: the 2 bytes "ab" become a, b,
      // 0, 0. The reply always carries exactly 4 bytes.
      std::memcpy(four, a[0].bytes.data(), std::min<size_t>(4, a[0].bytes.size()));
      HRESULT hr = o->DcomFetch(four);
      a[0].bytes.assign(reinterpret_cast<const char*>(four), 4);
      return hr;
    }
    case kSlotBlock:
      return o->Block(Str(a[0]), Str(a[1]), Str(a[2]), Str(a[3]));
    case kSlotWebFilterData: {
      com::Value& row = a[7];
      int32_t size = a[8].i;
      // The callee reads up to min(RowDataSize, 1000) bytes: bytes the
      // caller claimed but did not send read as zeros, never past the buffer.
      if (!row.is_null && size > 0 && row.bytes.size() < static_cast<size_t>(size)) {
        // With size 1500 and 200 bytes sent, the buffer grows to 1000 bytes; with size 300 and 400
        // bytes sent, it is left as is. size itself is passed on unchanged.
        row.bytes.resize(std::min<size_t>(static_cast<size_t>(size), 1000), '\0');
      }
      return o->WebFilterData(a[0].i, Str(a[1]), a[2].i, Str(a[3]), Str(a[4]), a[5].i, a[6].i,
                              row.is_null ? nullptr : row.bytes.data(), size);
    }
    default:
      return com::E_NOTIMPL;
  }
}

}  // namespace kestrel::service
