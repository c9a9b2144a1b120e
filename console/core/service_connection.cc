/*
 * Holds the console's objects for the local service and for the other computers' services, and
 * sends each administrative call to the local object first and then to every connected remote in
 * array order. ConnectRemoteServices reads all server names and closes the cursor before any
 * connection attempt. The rules-changed flag set by editors is consumed by RulesTick as one reload
 * of conditions.
 */
#include "console/core/service_connection.h"

#include <string>
#include <utility>

#include "database/odbc_util.h"
#include "platform/names.h"
#include "platform/scm_client.h"
#include "service/com/identities.h"

namespace kestrel::console {
namespace {

constexpr char kUnblockUser[] = "UPDATE users SET blocked = 0 WHERE user_id = (?)";
constexpr char kBlockUser[] = "UPDATE users SET blocked = 1, blockreason = (?) WHERE user_id = (?)";
// The bound name of this computer leaves its own row out.
constexpr char kSelectServers[] = "SELECT * FROM servers WHERE server <> ?";

}  // namespace

ServiceConnection::ServiceConnection(std::string root, ConsoleUi* ui)
    : root_(std::move(root)), ui_(ui), computer_name_(platform::LocalHostName()) {}

int ServiceConnection::ConnectService() {
  std::unique_ptr<com::RemoteObject> obj;
  com::HRESULT hr = com::CreateRemoteInstance(kLocalServer, service::kClsidMiniDcom,
                                              service::IDoubleDesc(), root_, &obj, &last_error_);
  // On failure local_ keeps whatever it held and the error text stays in last_error_; the held
  // object changes only on success.
  if (com::Failed(hr)) return 666;
  local_ = std::move(obj);
  return 0;
}

int ServiceConnection::ReconnectService() {
  platform::ServiceControlManager scm(root_);
  platform::ServiceStatus status;
  // A failed query or a service that is not running gives 0 without any connection attempt.
  if (!scm.Query(kServiceName, &status).ok()) return 0;
  if (status.current_state != platform::kServiceRunning) return 0;
  return ConnectService() == 0 ? 1 : 0;
}

int ServiceConnection::ConnectRemoteServices(db::ConsoleDb* db) {
  // Earlier remote objects, the count and the name list are reset first, so each call starts from
  // nothing.
  for (auto& r : remote_) r.reset();
  remote_count_ = 0;
  remote_names_tried_.clear();
  // The computer names first, so the cursor is closed before any
  // connection attempt, which may take its time-out.
  db->BindText(1, computer_name_);
  SQLRETURN rc = db->ExecuteSql(kSelectServers, db::kFetchOpen);
  if (db::Succeeded(rc)) {
    // At most kMaxRemoteServices names are read, and each adds at most one object, so
    // remote_count_ stays within the array below.
    while (remote_names_tried_.size() < kMaxRemoteServices && db::Succeeded(db->Fetch())) {
      remote_names_tried_.emplace_back(db->col(1));
    }
  }
  db->CloseCursor();
  for (const std::string& name : remote_names_tried_) {
    std::unique_ptr<com::RemoteObject> obj;
    std::string error;
    // Always TCP: a row names another computer, even when its name reads
    // like this one's.
    com::HRESULT hr = com::CreateRemoteInstance("tcp:" + name, service::kClsidMiniDcom,
                                                service::IDoubleDesc(), root_, &obj, &error);
    if (com::Failed(hr)) {
      ui_->ShowMessage(Msg::kRemoteConnectionError, name);
      continue;
    }
    // Successful objects are packed at the front, so every index below remote_count_ holds an
    // object and a failed computer leaves no gap.
    remote_[remote_count_++] = std::move(obj);
  }
  return remote_count_;
}

void ServiceConnection::Release() {
  local_.reset();
  for (auto& r : remote_) r.reset();
  remote_count_ = 0;
}

com::HRESULT ServiceConnection::Call(com::RemoteObject* obj, const char* method, com::Args* args) {
  // A missing object turns into a failed HRESULT, so callers handle it like any failed call.
  if (obj == nullptr) return com::E_POINTER;
  return obj->Call(method, *args);
}

com::HRESULT ServiceConnection::CallLocal(const char* method, com::Args* args) {
  return Call(local_.get(), method, args);
}

void ServiceConnection::CallRemotes(const char* method, const com::Args& args) {
  for (int i = 0; i < remote_count_; ++i) {
    // Call can write results back into its arguments, as GetTrafTimeData reads them, so each
    // remote receives a fresh copy of the original inputs.
    com::Args copy = args;
    Call(remote_[i].get(), method, &copy);
  }
}

void ServiceConnection::BlockOrUnblock(const char* method, int32_t user_id) {
  com::Args args = {com::Value::Int(user_id)};
  if (local_ != nullptr) {
    com::Args a = args;
    if (com::Failed(CallLocal(method, &a))) {
      // The check message appears only when reconnection fails; the retry then runs on whichever
      // object local_ holds, the old one in that case.
      if (ConnectService() != 0) ui_->ShowMessage(Msg::kLocalConnectCheck);
      // The inputs are restored because the failed call may have written into a.
      a = args;
      if (com::Failed(CallLocal(method, &a))) ui_->ShowMessage(Msg::kLocalConnectUnable);
    }
  }
  CallRemotes(method, args);
}

void ServiceConnection::BlockUser(db::ConsoleDb* db, int32_t user_id, int32_t reason) {
  // The reason is parameter 1 and the user parameter 2, in the order of kBlockUser's placeholders;
  // the row is written before any service is told.
  db->BindInteger(1, static_cast<uint32_t>(reason));
  db->BindInteger(2, static_cast<uint32_t>(user_id));
  db->ExecuteSql(kBlockUser, db::kFetchFirst);
  BlockOrUnblock("AdminUserBlock", user_id);
}

void ServiceConnection::UnblockUser(db::ConsoleDb* db, int32_t user_id) {
  db->BindInteger(1, static_cast<uint32_t>(user_id));
  db->ExecuteSql(kUnblockUser, db::kFetchFirst);
  BlockOrUnblock("AdminUserUnBlock", user_id);
}

void ServiceConnection::TrafAdd(int32_t traf_id) {
  com::Args args = {com::Value::Int(traf_id)};
  // Without a local object the local call happens only when ReconnectService finds the service
  // running and connects; the remote calls happen either way.
  if (local_ != nullptr || ReconnectService() == 1) {
    com::Args a = args;
    // The second reconnection is tried only after a failed call, and the retry is made only when
    // it succeeds.
    if (com::Failed(CallLocal("AdminTrafAdd", &a)) && ReconnectService() == 1) {
      a = args;
      CallLocal("AdminTrafAdd", &a);
    }
  }
  CallRemotes("AdminTrafAdd", args);
}

void ServiceConnection::TimeAdd(int32_t time_id) {
  com::Args args = {com::Value::Int(time_id)};
  com::Args a = args;
  if (local_ != nullptr) CallLocal("AdminTimeAdd", &a);
  CallRemotes("AdminTimeAdd", args);
}

void ServiceConnection::ReloadLimitData(int32_t object_id, int32_t is_group) {
  com::Args args = {com::Value::Int(object_id), com::Value::Int(is_group)};
  com::Args a = args;
  if (local_ != nullptr) CallLocal("AdminReloadLimitData", &a);
  CallRemotes("AdminReloadLimitData", args);
}

void ServiceConnection::ReloadConditions() {
  com::Args args;
  com::Args a;
  if (local_ != nullptr) CallLocal("AdminReloadConditions", &a);
  CallRemotes("AdminReloadConditions", args);
}

com::HRESULT ServiceConnection::GetTrafTimeData(int32_t user_id, TrafTimeData* out) {
  // Seven values: the user id, then slots the service fills; the empty values at positions 2 and 5
  // come back as the two float usages. out is written only on success.
  com::Args a = {com::Value::Int(user_id), com::Value::Int(0), com::Value{},
                 com::Value::Int(0),       com::Value::Int(0), com::Value{},
                 com::Value::Int(0)};
  com::HRESULT hr = CallLocal("AdminGetTrafTimeData", &a);
  if (com::Succeeded(hr)) {
    out->traflim = a[1].i;
    out->traf_usage = a[2].f;
    out->traf_period = a[3].i;
    out->timelim = a[4].i;
    out->time_usage = a[5].f;
    out->time_period = a[6].i;
  }
  return hr;
}

void ServiceConnection::CheckLiveness(const std::function<void(Msg)>& status) {
  if (local_ == nullptr) {
    status(Msg::kStatusCannotConnect);
    return;
  }
  com::Args a = {com::Value::Int(0), com::Value::Int(0)};
  // A call on "Double" with two zeros is the probe; success means the connection is alive and
  // nothing is reported.
  if (com::Succeeded(CallLocal("Double", &a))) return;
  status(Msg::kStatusLost);
  // The lost object stays held when the service cannot be reached, so the
  // next test fails again and tries again until the service runs.
  status(ReconnectService() == 1 ? Msg::kStatusRestored : Msg::kStatusCannotConnect);
}

void ServiceConnection::RulesTick() {
  if (!rules_changed_) return;
  // The flag is cleared before the reload, so any number of edits between ticks cause a single
  // reload.
  rules_changed_ = false;
  ReloadConditions();
}

}  // namespace kestrel::console
