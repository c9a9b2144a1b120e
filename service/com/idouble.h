// IDouble: the service's one interface, in slot order after the three
// IUnknown entries. Strings are ANSI strings that the caller owns; the
// callee copies what it keeps.
#pragma once

#include <cstdint>

#include "platform/com/interface_desc.h"
#include "platform/com/unknown.h"

namespace kestrel::service {

using com::HRESULT;

class IDouble : public com::IUnknown {
 public:
  virtual HRESULT Double(int32_t x, int32_t* retval) = 0;
  virtual HRESULT AdminUserBlock(int32_t userid) = 0;
  virtual HRESULT AdminUserUnBlock(int32_t userid) = 0;
  virtual HRESULT AdminGroupBlock(int32_t groupid) = 0;
  virtual HRESULT AdminGroupUnBlock(int32_t groupid) = 0;
  virtual HRESULT AdminTrafAdd(int32_t trafid) = 0;
  virtual HRESULT AdminTimeAdd(int32_t timeid) = 0;
  virtual HRESULT AdminUserTimeAdd(int32_t userid) = 0;
  virtual HRESULT AdminGroupTimeAdd(int32_t groupid) = 0;
  virtual HRESULT AdminReloadConditions() = 0;
  virtual HRESULT AdminGetTrafTimeData(int32_t userid, int32_t* traflim, float* traf_usage,
                                       int32_t* traf_period, int32_t* timelim, float* time_usage,
                                       int32_t* time_period) = 0;
  virtual HRESULT AdminReloadLimitData(int32_t object_id, int32_t is_group) = 0;
  virtual HRESULT AdminGroupChanged(int32_t userid, int32_t newgroupid) = 0;
  virtual HRESULT DcomFetch(unsigned char* sql_data) = 0;
  virtual HRESULT Block(const char* name, const char* port, const char* ipaddr,
                        const char* url) = 0;
  virtual HRESULT WebFilterData(int32_t direction, const char* client_ip, int32_t client_port,
                                const char* client_mac, const char* host_ip, int32_t host_port,
                                int32_t is_from_cache, const char* row_data,
                                int32_t row_data_size) = 0;
};

// Runs one IDouble method from marshalled arguments (the stub).
HRESULT IDoubleStub(void* itf, const com::MethodDesc& method, com::Args& args);

}  // namespace kestrel::service
