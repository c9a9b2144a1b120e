// CMiniDcom: the one object behind IDouble. Every client of the process
// shares it (a singleton made by the first creation and freed by the last
// release); it has a statement of its own on the engine's connection, with
// its own result buffers, for the administrative commands and DcomFetch.
//
// Thread safety: methods run on many call threads at once; the reference
// count is atomic and the singleton's creation and end are serialised so a
// dying object is never handed out again.
#pragma once

#include <atomic>
#include <mutex>

#include "database/connection.h"
#include "service/com/idouble.h"
#include "service/engine/engine.h"

namespace kestrel::service {

class CMiniDcom final : public IDouble {
 public:
  // The shared object with one reference added for the caller, made on the
  // published engine's connection when none exists. Null when the engine is
  // not published or memory runs out.
  static CMiniDcom* Acquire();
  // Whether a singleton exists now (for tests).
  static bool Exists();
  // How many objects were made so far (for tests).
  static int created();

  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Double(int32_t x, int32_t* retval) override;
  HRESULT AdminUserBlock(int32_t userid) override;
  HRESULT AdminUserUnBlock(int32_t userid) override;
  HRESULT AdminGroupBlock(int32_t groupid) override;
  HRESULT AdminGroupUnBlock(int32_t groupid) override;
  HRESULT AdminTrafAdd(int32_t trafid) override;
  HRESULT AdminTimeAdd(int32_t timeid) override;
  HRESULT AdminUserTimeAdd(int32_t userid) override;
  HRESULT AdminGroupTimeAdd(int32_t groupid) override;
  HRESULT AdminReloadConditions() override;
  HRESULT AdminGetTrafTimeData(int32_t userid, int32_t* traflim, float* traf_usage,
                               int32_t* traf_period, int32_t* timelim, float* time_usage,
                               int32_t* time_period) override;
  HRESULT AdminReloadLimitData(int32_t object_id, int32_t is_group) override;
  HRESULT AdminGroupChanged(int32_t userid, int32_t newgroupid) override;
  HRESULT DcomFetch(unsigned char* sql_data) override;
  HRESULT Block(const char* name, const char* port, const char* ipaddr, const char* url) override;
  HRESULT WebFilterData(int32_t direction, const char* client_ip, int32_t client_port,
                        const char* client_mac, const char* host_ip, int32_t host_port,
                        int32_t is_from_cache, const char* row_data,
                        int32_t row_data_size) override;

  // The object statement (for tests).
  db::DbStatement* statement() const { return statement_; }
  // AdminReloadLimitData's pause before it reloads (1000 ms; tests shorten it).
  void set_reload_pause_ms_for_testing(uint32_t ms) { reload_pause_ms_ = ms; }

 private:
  CMiniDcom(CEngine* engine, db::DbStatement* statement) : engine_(engine), statement_(statement) {}
  ~CMiniDcom() override;

  // Runs one administrative command as a call in progress, alone on the
  // object statement.
  template <typename F>
  HRESULT Command(F&& run);

  CEngine* engine_;
  db::DbStatement* statement_;
  std::mutex command_mu_;
  std::atomic<uint32_t> reload_pause_ms_{1000};
  std::atomic<uint32_t> refs_{0};
};

// CFactory: the class object registered for MiniDcom.
class CFactory final : public com::IClassFactory {
 public:
  CFactory() = default;
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override;
  HRESULT LockServer(int lock) override;

 private:
  ~CFactory() override = default;
  std::atomic<uint32_t> refs_{0};
};

}  // namespace kestrel::service
