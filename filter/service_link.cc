/*
 * Sends one packet's report to the service as a WebFilterData call, over a connection made on
 * first use, and hands back the call's result as the answer. Call connects when there is no object
 * yet; Connect spaces its attempts at least kRetryMs apart and, between them, returns the last
 * error it remembered. A disconnect drops the object so a later Call connects again, while any
 * other failed call keeps the connection.
 */
#include "filter/service_link.h"

#include "platform/tick.h"
#include "service/com/identities.h"

namespace kestrel::filter {
namespace {

constexpr char kMac[] = "00-00-00-00-00-00";

}  // namespace

ServiceLink::ServiceLink(std::string server, std::string root)
    : server_(std::move(server)), root_(std::move(root)) {
  method_ = service::IDoubleDesc().ByName("WebFilterData");
}

bool ServiceLink::Connect(std::string* error) {
  uint32_t now = platform::GetTickCount32();
  // The unsigned subtraction keeps the interval right when the 32-bit tick count wraps; inside the
  // interval no connection is tried.
  if (attempted_ && now - last_attempt_ < kRetryMs) {
    *error = last_error_;
    return false;
  }
  attempted_ = true;
  last_attempt_ = now;
  std::string why;
  com::HRESULT hr = com::CreateRemoteInstance(server_, service::kClsidMiniDcom,
                                              service::IDoubleDesc(), root_, &object_, &why);
  if (com::Failed(hr) || object_ == nullptr) {
    object_.reset();
    // An empty reason from the connection attempt is replaced so *error always has text.
    last_error_ = why.empty() ? "the service cannot be reached" : why;
    *error = last_error_;
    return false;
  }
  return true;
}

bool ServiceLink::Call(const Report& r, int32_t* answer, std::string* error) {
  if (object_ == nullptr && !Connect(error)) return false;
  // args_ is reused between calls and rebuilt each time; the payload goes as a string of only the
  // captured bytes, while the last argument carries the whole payload's size.
  args_.clear();
  args_.push_back(com::Value::Int(r.direction));
  args_.push_back(com::Value::Str(*r.client));
  args_.push_back(com::Value::Int(r.client_port));
  args_.push_back(com::Value::Str(kMac));
  args_.push_back(com::Value::Str(r.host));
  args_.push_back(com::Value::Int(r.host_port));
  args_.push_back(com::Value::Int(service::kWebFilterCheck));
  args_.push_back(
      com::Value::Str(std::string(reinterpret_cast<const char*>(r.payload), r.captured)));
  args_.push_back(com::Value::Int(r.size));
  com::HRESULT hr = object_->Call(*method_, args_);
  if (hr == com::RPC_E_DISCONNECTED) {
    // The service went away: the next call connects again (after kRetryMs).
    object_.reset();
    last_error_ = "the service closed the connection";
    *error = last_error_;
    return false;
  }
  if (com::Failed(hr)) {
    // A call the service refused as a whole (a full call pool, ...): not an
    // answer on the transfer.
    *error = "the call failed";
    return false;
  }
  *answer = hr;
  return true;
}

}  // namespace kestrel::filter
