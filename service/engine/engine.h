// CEngine: all state of the filter service, in one object that lives from
// process start to exit (the program has exactly one, a static object; tests
// make their own). Later parts hang their tables on it; this file holds the
// spine: settings, the database connection, the engine lock, the stop and
// exit permission flags, the "FullDeInit" event, and the hooks InitEngine,
// StartFiltering and AccountingCycle.
//
// Thread safety:
//   - settings are written by InitEngine before any other thread starts and
//     only read afterwards;
//   - engine_lock guards the session table, the closed-session list and the
//     users' session indexes; no database statement runs under it;
//   - the stop and exit permission flags are atomic; WaitForStop lets a
//     worker sleep until its period ends or the stop flag is set;
//   - the accounts lock guards the users' and groups' limit fields, usage
//     totals and row ids: the start-up load, the accounting cycle's day roll
//     and user pass and each administrative command hold it for their whole
//     run (database statements included). The request path never takes it:
//     it touches only the records' atomics. Order: accounts lock, then the
//     engine lock;
//   - calls from outside (the call interface) register with BeginCall and
//     EndCall, so the stop sequence can close the database after them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "database/connection.h"
#include "platform/event.h"
#include "platform/registry.h"
#include "service/accounts/accounts.h"
#include "service/accounts/user_table.h"
#include "service/config/events.h"
#include "service/config/settings.h"
#include "service/payload/host_name_cache.h"
#include "service/rules/rules.h"
#include "service/sessions/host_access_journal.h"
#include "service/sessions/session_recorder.h"
#include "service/sessions/session_table.h"
#include "service/sites/categories.h"

namespace kestrel::service {

class CEngine {
 public:
  CEngine() = default;
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  // The start-up loads, in order: event source, settings, database, host
  // names, users, groups, limits. 1 ready, 0 the service must not run.
  int InitEngine(const platform::Registry& registry);
  // Clears the site index's root, loads categories, then rules.
  void StartFiltering();
  // One accounting period's work: day roll, session sweep, then each
  // user's registration and usage.
  void AccountingCycle();
  // The stop sequence's last accounting, once calls have drained and the
  // workers have ended: closes every open session, then runs one cycle, so
  // a stop loses no usage and no journal row.
  void FinalAccounting();

  // Stop flag: set once by the stop sequence; wakes every WaitForStop.
  void SetStopFlag();
  bool stop_requested() const { return stop_flag_.load(std::memory_order_acquire) != 0; }
  // Sleeps ms or until the stop flag is set; true when it is set.
  bool WaitForStop(uint32_t ms);
  void SetExitPermission() { exit_permission_.store(1, std::memory_order_release); }
  bool exit_permitted() const { return exit_permission_.load(std::memory_order_acquire) != 0; }

  // Calls from outside: BeginCall is false once the stop flag is set (the
  // call must then not touch the engine); EndCall pairs a true BeginCall.
  bool BeginCall();
  void EndCall();
  // Waits until no call is in progress.
  void WaitForCalls();

  // The decision for one reported transfer (0, 666, 668 or 669). Its copies
  // are the call's own; payload is zero-terminated after at most 1000 bytes
  // and row_data_size is the size the caller passed.
  int32_t HandleWebFilterData(int32_t direction, const char* client_ip, int32_t client_port,
                              const char* client_mac, const char* host_ip, int32_t host_port,
                              int32_t check, char* payload, int32_t row_data_size);
  // The Block method's decision for the first user: true when the access
  // rules deny host at port.
  bool EvaluateForBlock(int port, const char* host);
  // The decision step for a known user (index), after the booking: 669, 666,
  // 668 (only when check_rules) or 0.
  int32_t CheckRequest(int index, int32_t host_port, char* payload, const char* host_ip,
                       bool check_rules, size_t copied);
  // The same on what the request reader already found in the payload.
  int32_t CheckRequest(int index, int32_t host_port, RequestParse* parse, const char* host_ip,
                       bool check_rules);
  // Moves ended sessions out of the session table and journals them;
  // returns the number of HostAccess rows written.
  int SweepSessions();
  // The activity monitor's pass at tick now: users idle for longer than the
  // activity timeout stop being active, and their idle sessions are closed.
  void EndIdleActivity(uint32_t now);
  // Loads the enabled access rules (also from AdminReloadConditions).
  void LoadRules();
  // RuleClock's pass over the time windows.
  void MarkRuleTimes();

  // The administrative commands, on the call interface's object statement
  // (the caller lets one command at a time use it). Each holds the
  // accounts lock.
  void AdminUserBlock(db::DbStatement* s, int32_t user_id);
  void AdminUserUnBlock(int32_t user_id);
  void AdminGroupBlock(db::DbStatement* s, int32_t group_id);
  void AdminGroupUnBlock(int32_t group_id);
  void AdminTrafAdd(db::DbStatement* s, int32_t traf_id);
  void AdminTimeAdd(db::DbStatement* s, int32_t time_id);
  struct TrafTimeData {
    int32_t traflim = 0;
    float traf_usage = 0;
    int32_t traf_period = 0;
    int32_t timelim = 0;
    float time_usage = 0;
    int32_t time_period = 0;
  };
  TrafTimeData AdminGetTrafTimeData(int32_t user_id);
  // Without the one-second pause that the call interface makes first.
  void AdminReloadLimitData(db::DbStatement* s, int32_t object_id, bool is_group);
  void AdminGroupChanged(int32_t user_id, int32_t new_group_id);

  // Tests observe the request path through this hook; it replaces the
  // decision when set.
  using WebFilterHook = int32_t (*)(int32_t direction, const char* client_ip, int32_t client_port,
                                    const char* client_mac, const char* host_ip, int32_t host_port,
                                    int32_t check, const char* payload, int32_t row_data_size);
  void SetWebFilterHookForTesting(WebFilterHook hook) { web_filter_hook_ = hook; }

  const Settings& settings() const { return settings_; }
  db::DbConnection& db() { return db_; }
  platform::AutoResetEvent& full_deinit() { return full_deinit_; }
  std::mutex& engine_lock() { return sessions_.lock(); }
  SessionTable& sessions() { return sessions_; }
  SessionSources session_sources() {
    return SessionSources{&sessions_, &users_, &host_names_, &categories_, &db_, &settings_};
  }
  JournalSources journal_sources() {
    return JournalSources{&db_, &host_names_, &categories_, &rules_, &users_};
  }
  // Tests set the settings of the request path without a registry.
  Settings& settings_for_testing() { return settings_; }
  HostNameCache& host_names() { return host_names_; }
  UserTable& users() { return users_; }
  Categories& categories() { return categories_; }
  Rules& rules() { return rules_; }
  GroupTable& groups() { return groups_; }
  int last_day() const { return last_day_.load(); }
  // Tests make the engine believe its rows were bound on another day.
  void set_last_day_for_testing(int day) { last_day_ = day; }
  std::mutex& accounts_lock() { return accounts_mu_; }
  // The tables and the main statement, for the user and group operations.
  Accounts accounts() { return Accounts{&db_, &users_, &groups_, nullptr}; }
  int accounting_cycles() const { return accounting_cycles_.load(); }

 private:
  // The start-up loads; each is called by InitEngine or StartFiltering.
  void LoadHostNames();
  void LoadUsers();
  void LoadGroups();
  void LoadLimits();
  void ClearSiteIndex() { categories_.ClearIndex(); }
  void LoadCategories();
  // The cycle's steps (accounting_cycle.cc, user_registration.cc).
  void DayRoll();
  void UserPass();
  void RegisterUser(int index);
  Accounts object_accounts(db::DbStatement* s) { return Accounts{&db_, &users_, &groups_, s}; }

  Settings settings_;
  HostNameCache host_names_;
  Categories categories_;
  Rules rules_;
  std::unique_ptr<platform::Registry> registry_;
  UserTable users_;
  GroupTable groups_;
  std::atomic<int> last_day_{0};
  std::mutex accounts_mu_;
  db::DbConnection db_;
  // The session table; its lock is the engine lock.
  SessionTable sessions_;
  platform::AutoResetEvent full_deinit_{"FullDeInit"};

  std::atomic<int32_t> stop_flag_{0};
  std::atomic<int32_t> exit_permission_{0};
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;

  // Calls in progress; checked against the stop flag without a lock, since
  // every call of the request path passes here.
  std::atomic<int> calls_in_progress_{0};

  std::atomic<int> accounting_cycles_{0};
  WebFilterHook web_filter_hook_ = nullptr;
};

// The engine that the call interface reaches, published by ServiceMain once
// start-up has succeeded; null before.
CEngine* PublishedEngine();
void PublishEngine(CEngine* engine);

// Worker thread bodies (each in its own file).
void AccountingLoop(CEngine* engine);
void RuleClock(CEngine* engine);
void ActivityMonitor(CEngine* engine);

}  // namespace kestrel::service
