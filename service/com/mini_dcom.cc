#include "service/com/mini_dcom.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/text_number.h"
#include "service/com/identities.h"

namespace kestrel::service {
namespace {

std::mutex g_singleton_mu;
CMiniDcom* g_singleton = nullptr;
std::atomic<int> g_created{0};

// Bounded copy of a caller's string: at most N - 1 characters and a zero.
// (Only the terminated text is ever read, so the rest is not cleared: this
// runs on every reported transfer.)
template <size_t N>
void CopyBounded(const char* from, char (&to)[N]) {
  size_t n = from == nullptr ? 0 : strnlen(from, N - 1);
  if (n > 0) std::memcpy(to, from, n);
  to[n] = '\0';
}

// A call that runs on the engine: refused (the method then does nothing)
// once the service is stopping.
class CallScope {
 public:
  explicit CallScope(CEngine* e) : e_(e), ok_(e != nullptr && e->BeginCall()) {}
  ~CallScope() {
    if (ok_) e_->EndCall();
  }
  bool ok() const { return ok_; }

 private:
  CEngine* e_;
  bool ok_;
};

}  // namespace

CMiniDcom* CMiniDcom::Acquire() {
  std::lock_guard<std::mutex> lock(g_singleton_mu);
  if (g_singleton != nullptr) {
    // Take it only while it is alive; a count of 0 means it is going away.
    uint32_t n = g_singleton->refs_.load();
    while (n != 0 && !g_singleton->refs_.compare_exchange_weak(n, n + 1)) {
    }
    if (n != 0) return g_singleton;
    g_singleton = nullptr;
  }
  CEngine* engine = PublishedEngine();
  if (engine == nullptr) return nullptr;
  auto* obj = new (std::nothrow) CMiniDcom(engine, engine->db().NewStatement());
  if (obj == nullptr) return nullptr;
  obj->refs_ = 1;
  g_singleton = obj;
  g_created++;
  return obj;
}

int CMiniDcom::created() { return g_created.load(); }

bool CMiniDcom::Exists() {
  std::lock_guard<std::mutex> lock(g_singleton_mu);
  return g_singleton != nullptr;
}

CMiniDcom::~CMiniDcom() { engine_->db().FreeStatement(statement_); }

HRESULT CMiniDcom::QueryInterface(const com::Guid& iid, void** out) {
  if (iid == com::kIidIUnknown || iid == kIidIDouble) {
    AddRef();
    *out = static_cast<IDouble*>(this);
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

uint32_t CMiniDcom::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t CMiniDcom::Release() {
  uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) {
    {
      std::lock_guard<std::mutex> lock(g_singleton_mu);
      if (g_singleton == this) g_singleton = nullptr;
    }
    delete this;
  }
  return left;
}

HRESULT CMiniDcom::Double(int32_t, int32_t*) {
  // A probe: retval is deliberately left as the caller had it.
  return com::S_OK;
}

// The administrative commands: each is a call in progress (the stop
// sequence closes the database only after it) and runs alone on the object
// statement.
template <typename F>
HRESULT CMiniDcom::Command(F&& run) {
  CallScope call(engine_);
  if (!call.ok()) return com::S_OK;
  std::lock_guard<std::mutex> one_at_a_time(command_mu_);
  run();
  return com::S_OK;
}

HRESULT CMiniDcom::AdminUserBlock(int32_t userid) {
  return Command([&] { engine_->AdminUserBlock(statement_, userid); });
}
HRESULT CMiniDcom::AdminUserUnBlock(int32_t userid) {
  return Command([&] { engine_->AdminUserUnBlock(userid); });
}
HRESULT CMiniDcom::AdminGroupBlock(int32_t groupid) {
  return Command([&] { engine_->AdminGroupBlock(statement_, groupid); });
}
HRESULT CMiniDcom::AdminGroupUnBlock(int32_t groupid) {
  return Command([&] { engine_->AdminGroupUnBlock(groupid); });
}
HRESULT CMiniDcom::AdminTrafAdd(int32_t trafid) {
  return Command([&] { engine_->AdminTrafAdd(statement_, trafid); });
}
HRESULT CMiniDcom::AdminTimeAdd(int32_t timeid) {
  return Command([&] { engine_->AdminTimeAdd(statement_, timeid); });
}
HRESULT CMiniDcom::AdminUserTimeAdd(int32_t) { return com::S_OK; }
HRESULT CMiniDcom::AdminGroupTimeAdd(int32_t) { return com::S_OK; }

HRESULT CMiniDcom::AdminReloadConditions() {
  CallScope call(engine_);
  if (call.ok()) engine_->LoadRules();
  return com::S_OK;
}

HRESULT CMiniDcom::AdminGetTrafTimeData(int32_t userid, int32_t* traflim, float* traf_usage,
                                        int32_t* traf_period, int32_t* timelim, float* time_usage,
                                        int32_t* time_period) {
  CEngine::TrafTimeData d;
  HRESULT hr = Command([&] { d = engine_->AdminGetTrafTimeData(userid); });
  if (traflim != nullptr) *traflim = d.traflim;
  if (traf_usage != nullptr) *traf_usage = d.traf_usage;
  if (traf_period != nullptr) *traf_period = d.traf_period;
  if (timelim != nullptr) *timelim = d.timelim;
  if (time_usage != nullptr) *time_usage = d.time_usage;
  if (time_period != nullptr) *time_period = d.time_period;
  return hr;
}

HRESULT CMiniDcom::AdminReloadLimitData(int32_t object_id, int32_t is_group) {
  // The console has just written the rows; give its writes a second to
  // settle. The wait is no call in progress, so a stop is not held up by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(reload_pause_ms_.load()));
  return Command([&] { engine_->AdminReloadLimitData(statement_, object_id, is_group != 0); });
}

HRESULT CMiniDcom::AdminGroupChanged(int32_t userid, int32_t newgroupid) {
  return Command([&] { engine_->AdminGroupChanged(userid, newgroupid); });
}

HRESULT CMiniDcom::DcomFetch(unsigned char* sql_data) {
  CallScope call(engine_);
  if (!call.ok()) return com::S_OK;
  auto q = engine_->db().Use(statement_);
  if (db::Succeeded(q.Fetch())) {
    std::memcpy(sql_data, q.col(1), 4);
    return 666;
  }
  q.Close();
  return com::S_OK;
}

HRESULT CMiniDcom::Block(const char* name, const char* port, const char*, const char*) {
  CallScope call(engine_);
  if (!call.ok()) return com::S_OK;
  char host[256];
  CopyBounded(name, host);
  host[254] = '\0';  // at most 254 characters
  int port_number = platform::AtoI(port);
  return engine_->EvaluateForBlock(port_number, host) ? 666 : com::S_OK;
}

HRESULT CMiniDcom::WebFilterData(int32_t direction, const char* client_ip, int32_t client_port,
                                 const char* client_mac, const char* host_ip, int32_t host_port,
                                 int32_t is_from_cache, const char* row_data,
                                 int32_t row_data_size) {
  if (is_from_cache != kWebFilterCheck || client_ip == nullptr || client_mac == nullptr ||
      host_ip == nullptr || row_data == nullptr || row_data_size < 5) {
    return com::S_OK;
  }
  CallScope call(engine_);
  if (!call.ok()) return com::S_OK;
  // The payload copy: at most 1000 bytes and a zero after them, in a
  // 1500-byte buffer whose tail is zero too (readers may look a little past
  // the text, never past the buffer).
  char payload[1500];
  size_t n = static_cast<size_t>(row_data_size) < 1000 ? static_cast<size_t>(row_data_size) : 1000;
  std::memcpy(payload, row_data, n);
  std::memset(payload + n, 0, sizeof payload - n);
  char client[2048], mac[20], host[25];
  CopyBounded(client_ip, client);
  CopyBounded(client_mac, mac);
  CopyBounded(host_ip, host);
  return engine_->HandleWebFilterData(direction, client, client_port, mac, host, host_port,
                                      kWebFilterCheck, payload, row_data_size);
}

HRESULT CFactory::QueryInterface(const com::Guid& iid, void** out) {
  if (iid == com::kIidIUnknown || iid == com::kIidIClassFactory) {
    AddRef();
    *out = static_cast<com::IClassFactory*>(this);
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

uint32_t CFactory::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t CFactory::Release() {
  uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT CFactory::CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) {
  *out = nullptr;
  if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
  CMiniDcom* obj = CMiniDcom::Acquire();
  if (obj == nullptr) return com::E_OUTOFMEMORY;
  HRESULT hr = obj->QueryInterface(iid, out);
  obj->Release();  // the reference Acquire added; QueryInterface holds the caller's
  return hr;
}

HRESULT CFactory::LockServer(int) {
  // The process lives until the service stops, whatever the lock count.
  return com::S_OK;
}

}  // namespace kestrel::service
