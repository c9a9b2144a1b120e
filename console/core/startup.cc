#include "console/core/startup.h"

#include "console/core/sign_in.h"
#include "platform/instance.h"
#include "platform/scm_client.h"

namespace kestrel::console {
namespace {

constexpr char kSelectSystem[] = "SELECT SqlName, SqlPass, SqlSrvDsn, UseSqlServer FROM system";

// Switches to the second data source when `system` asks for it; on failure
// falls back to the local one after one message.
void SwitchDataSource(ConsoleUi* ui, ConsoleState* s) {
  s->db.ExecuteSql(kSelectSystem, db::kFetchFirst);
  if (s->db.Int(4) != 1) return;
  s->sql_name = s->db.col(1);
  s->sql_pass = s->db.col(2);
  s->sql_dsn = s->db.col(3);
  s->db.Disconnect();
  if (s->db.ConnectSqlServer(s->sql_dsn, s->sql_name, s->sql_pass) == 1) {
    s->sql_server = true;
    return;
  }
  s->sql_server = false;
  ui->ShowMessage(Msg::kSqlServerError);
  if (s->db.ConnectLocal(s->settings.dsn, s->settings.login) != 1) {
    ui->ShowMessage(Msg::kLocalDatabaseError);
  }
}

void ConnectLocalService(ConsoleUi* ui, ConsoleState* s) {
  platform::ServiceControlManager scm(s->root);
  platform::ServiceStatus status;
  bool running =
      scm.Query(kServiceName, &status).ok() && status.current_state == platform::kServiceRunning;
  if (!running && !ui->AskYesNo(Msg::kServiceNotRunning)) return;
  if (s->service->ConnectService() != 0) ui->ShowMessage(Msg::kLocalConnectionError);
}

}  // namespace

StartupOutcome RunStartup(ConsoleUi* ui, ConsoleState* s) {
  if (s->root.empty()) s->root = platform::InstanceRoot();
  ReadConsoleSettings(platform::Registry(platform::RegistryFilePath(s->root)), &s->settings);
  if (s->settings.dsn.empty()) {
    ui->ShowMessage(Msg::kRegistryError);
    return StartupOutcome::kRegistryError;
  }
  // The site's own login (the registry's), the built-in one only for an
  // installation that has none; the second data source keeps its own
  // login from `system`.
  if (s->db.ConnectLocal(s->settings.dsn, s->settings.login) != 1) {
    ui->ShowMessage(Msg::kLocalDatabaseError);
    return StartupOutcome::kDatabaseError;
  }
  SwitchDataSource(ui, s);
  s->service = std::make_unique<ServiceConnection>(s->root, ui);
  s->service->set_computer_name(s->settings.computer_name);
  ConnectLocalService(ui, s);
  s->service->ConnectRemoteServices(&s->db);
  if (SignIn(&s->db, ui) == SignInResult::kCancelled) return StartupOutcome::kSignInCancelled;
  return StartupOutcome::kReady;
}

void ShutDown(ConsoleState* s) {
  s->db.Disconnect();
  if (s->service) s->service->Release();
}

}  // namespace kestrel::console
