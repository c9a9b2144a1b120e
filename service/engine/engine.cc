#include "service/engine/engine.h"

#include <cstring>
#include <string>
#include <thread>

#include "platform/eventlog.h"
#include "platform/local_time.h"
#include "service/accounts/user_load.h"
#include "service/engine/database_check.h"
#include "service/payload/host_name_load.h"

namespace kestrel::service {

namespace {
std::atomic<CEngine*> g_published{nullptr};
}  // namespace

CEngine* PublishedEngine() { return g_published.load(std::memory_order_acquire); }
void PublishEngine(CEngine* engine) { g_published.store(engine, std::memory_order_release); }

int CEngine::InitEngine(const platform::Registry& registry) {
  // 1. The event source lives for the duration of the start-up only.
  platform::EventSource events(kEventSource);
  // 2. The settings key.
  int result = 1;
  platform::RegKey key;
  platform::Status opened = registry.OpenKey(kSettingsKeyPath, platform::RegAccess::kRead, &key);
  if (!opened.ok()) {
    events.Report(platform::EventType::kError, 0, kEventSettingsKeyMissing,
                  std::string("the settings key HKEY_LOCAL_MACHINE\\") + kSettingsKeyPath +
                      " cannot be opened in " + registry.file_path() + ": " + opened.message());
    result = 0;
  } else {
    // 3. The settings.
    LoadSettings(registry, key, &settings_);
  }
  registry_ = std::make_unique<platform::Registry>(registry.file_path());
  categories_.Configure(settings_, *registry_);
  // 4. The database, with the registry's data source name. The service never
  // creates it: a missing, unreadable or damaged database, or one without
  // the schema, fails the start.
  std::string error;
  if (!CheckDatabaseFile(settings_.dsn, &error)) {
    events.Report(platform::EventType::kError, 0, kEventDatabaseUnreachable, error);
    return 0;
  }
  // The site's own login when the registry holds one, the built-in one
  // otherwise (an installation made before sites had their own). The
  // password never goes into a message.
  db::DbLogin login =
      db::DbLogin::SiteOrBuiltIn(settings_.database_login, settings_.database_password);
  db_.SetComputerName(settings_.computer_name);
  if (db_.Connect(settings_.dsn, login) != 1) {
    std::string file = SqliteDatabaseFile(settings_.dsn);
    events.Report(platform::EventType::kError, 0, kEventDatabaseUnreachable,
                  std::string("cannot connect to data source \"") + settings_.dsn + "\" as " +
                      login.user + (file.empty() ? "" : " (database " + file + ")"));
    return 0;
  }
  if (!CheckSchema(&db_, settings_.dsn, &error)) {
    events.Report(platform::EventType::kError, 0, kEventDatabaseUnreachable, error);
    return 0;
  }
  // 5 to 8. What the service knows from the database.
  LoadHostNames();
  LoadUsers();
  LoadGroups();
  LoadLimits();
  return result;
}

void CEngine::LoadHostNames() { LoadHostNameCache(&db_, &host_names_); }

void CEngine::LoadUsers() {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  service::LoadUsers(accounts());
}
void CEngine::LoadGroups() {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  service::LoadGroups(accounts());
}
void CEngine::LoadLimits() {
  std::lock_guard<std::mutex> hold(accounts_mu_);
  last_day_ = service::LoadLimits(accounts());
}

void CEngine::LoadCategories() {
  categories_.Load(&db_);
  // Names the index had to drop are never found: say so, as the rules say
  // what they cut.
  if (size_t dropped = categories_.dropped_sites(); dropped != 0) {
    platform::EventSource events(kEventSource);
    events.Report(platform::EventType::kWarning, 0, kEventSitesDropped,
                  "site names dropped for want of memory: " + std::to_string(dropped));
  }
}

void CEngine::StartFiltering() {
  ClearSiteIndex();
  LoadCategories();
  LoadRules();
}

bool CEngine::EvaluateForBlock(int port, const char* host) {
  char name[256] = {};
  std::strncpy(name, host, 254);
  return rules_.EvaluateRules(0, port, name, 0, "/", &categories_) == 1;
}

void CEngine::LoadRules() { rules_.Load(&db_, &users_, categories_, platform::NowLocal()); }

void CEngine::MarkRuleTimes() { rules_.MarkTimes(platform::NowLocal()); }

void CEngine::SetStopFlag() {
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    stop_flag_.store(1, std::memory_order_release);
  }
  stop_cv_.notify_all();
}

bool CEngine::WaitForStop(uint32_t ms) {
  std::unique_lock<std::mutex> lock(stop_mu_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested(); });
  return stop_requested();
}

bool CEngine::BeginCall() {
  // Count first, then look at the flag: the stop sequence sets the flag
  // before it waits for the count, so no call slips past both.
  calls_in_progress_.fetch_add(1, std::memory_order_seq_cst);
  if (stop_flag_.load(std::memory_order_seq_cst) != 0) {
    calls_in_progress_.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  return true;
}

void CEngine::EndCall() { calls_in_progress_.fetch_sub(1, std::memory_order_seq_cst); }

void CEngine::WaitForCalls() {
  // Only the stop sequence waits here, once; calls are short.
  while (calls_in_progress_.load(std::memory_order_seq_cst) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kestrel::service
