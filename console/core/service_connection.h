// The console's connection to the filter service: the object of the service
// on this computer, reached through the call interface (creating it starts a
// stopped service, as activation does), and the objects of the services of
// up to ten other computers listed in `servers`, reached over TCP with the
// site's shared key. Every call the console makes on the service goes
// through here: the local service first, then each remote one in the order
// of the array, whose results are not examined.
//
// The database is always written before the service is told; a failed call
// never undoes the database change.
//
// Thread safety: none. Used on the user interface thread only (its timers
// and dialogs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/core/console_ui.h"
#include "database/console_db.h"
#include "platform/com/client.h"

namespace kestrel::console {

inline constexpr int kMaxRemoteServices = 10;
inline constexpr char kServiceName[] = "kestrelsvc";
inline constexpr char kLocalServer[] = "127.0.0.1";

struct TrafTimeData {
  int32_t traflim = 0;
  float traf_usage = 0;
  int32_t traf_period = 0;
  int32_t timelim = 0;
  float time_usage = 0;
  int32_t time_period = 0;
};

class ServiceConnection {
 public:
  // root: this computer's instance root (its registry names the class's
  // socket, TCP port and shared key, and the service to activate).
  ServiceConnection(std::string root, ConsoleUi* ui);
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // Creates the local service's object (starting the service when it is
  // stopped) and holds it, replacing the one held. 0, or 666 when the object
  // cannot be created.
  int ConnectService();
  // When the service control stand-in reports the service running,
  // ConnectService. 1 when the service runs and the connection was made.
  int ReconnectService();
  // Creates the objects of the services of the other computers in `servers`
  // (at most ten rows tried; each failure shown with the computer's name).
  // Returns the number connected.
  int ConnectRemoteServices(db::ConsoleDb* db);
  // Releases every object.
  void Release();
  // The name this computer's service registers under in `servers` (the
  // host name unless set): ConnectRemoteServices skips its row.
  void set_computer_name(std::string name) { computer_name_ = std::move(name); }

  bool has_local() const { return local_ != nullptr; }
  int remote_count() const { return remote_count_; }
  const std::string& last_error() const { return last_error_; }
  // The computers tried by the last ConnectRemoteServices, in order.
  const std::vector<std::string>& remote_names_tried() const { return remote_names_tried_; }

  // Block and unblock a program: the database row, then the local service
  // (reconnecting once when the call fails), then every remote service.
  void BlockUser(db::ConsoleDb* db, int32_t user_id, int32_t reason);
  void UnblockUser(db::ConsoleDb* db, int32_t user_id);
  // The traffic limit row's reload: reconnects when there is no local object
  // or when the call fails. Then every remote service.
  void TrafAdd(int32_t traf_id);
  // The calls made only with a local object, without retry, then on every
  // remote service.
  void TimeAdd(int32_t time_id);
  void ReloadLimitData(int32_t object_id, int32_t is_group);
  void ReloadConditions();
  // Local service only. A failed HRESULT when there is no local object.
  com::HRESULT GetTrafTimeData(int32_t user_id, TrafTimeData* out);

  // The liveness test (once a second): reports the status bar texts through
  // status, one or two of them, and restores a lost connection.
  void CheckLiveness(const std::function<void(Msg)>& status);

  // The rules-changed flag and the rules timer (once a minute).
  void SetRulesChanged() { rules_changed_ = true; }
  void ClearRulesChanged() { rules_changed_ = false; }
  bool rules_changed() const { return rules_changed_; }
  void RulesTick();

 private:
  com::HRESULT Call(com::RemoteObject* obj, const char* method, com::Args* args);
  com::HRESULT CallLocal(const char* method, com::Args* args);
  void CallRemotes(const char* method, const com::Args& args);
  void BlockOrUnblock(const char* method, int32_t user_id);

  std::string root_;
  ConsoleUi* ui_;
  std::string computer_name_;
  std::unique_ptr<com::RemoteObject> local_;
  std::array<std::unique_ptr<com::RemoteObject>, kMaxRemoteServices> remote_;
  int remote_count_ = 0;
  std::vector<std::string> remote_names_tried_;
  bool rules_changed_ = false;
  std::string last_error_;
};

}  // namespace kestrel::console
