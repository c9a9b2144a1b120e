/*
 * Produces the console's documentation pictures from a demo instance. TakeScreenshots first fills
 * the instance's database with demo programs, resources, rules and usage, each set only when its
 * table is empty, and restarts the service so that it loads them. ShootLanguage then builds the
 * main window and each dialog and message box in one language, shows each in turn and grabs the
 * primary screen into a PNG named after it, once for English and once for Russian. A failed write
 * is reported on stderr and makes the result false, but every later picture is still taken.
 */
#include "console/gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "console/core/options.h"
#include "console/core/program_limits.h"
#include "console/core/resource_edits.h"
#include "console/core/rule_edits.h"
#include "console/core/service_restart.h"
#include "console/core/startup.h"
#include "console/core/usage_history.h"
#include "console/gui/access_log_view.h"
#include "console/gui/category_dialog.h"
#include "console/gui/extensions_dialog.h"
#include "console/gui/language.h"
#include "console/gui/limit_statistics_dialog.h"
#include "console/gui/main_frame.h"
#include "console/gui/message_texts.h"
#include "console/gui/name_dialog.h"
#include "console/gui/options_dialog.h"
#include "console/gui/password_dialog.h"
#include "console/gui/program_properties_sheet.h"
#include "console/gui/protocol_dialog.h"
#include "console/gui/qt_console_ui.h"
#include "console/gui/rule_properties_dialog.h"
#include "console/gui/rules_view.h"
#include "console/gui/site_dialog.h"
#include "console/gui/sites_in_categories_dialog.h"
#include "console/gui/subnet_dialog.h"
#include "console/gui/time_dialog.h"
#include "console/gui/usage_chart_view.h"
#include "console/gui/user_object_view.h"
#include "console/gui/view_tree.h"
#include "console/gui/wait_dialog.h"
#include "platform/instance.h"

namespace kestrel::console {
namespace {

// One message box picture: the name part of its file, the message shown, and whether it asks a
// question and so shows Yes and No instead of OK.
struct Shot {
  const char* name;
  Msg id;
  bool question;
};

// The message boxes, by the name of their picture.
constexpr Shot kMessageBoxes[] = {
    {"registry_error", Msg::kRegistryError, false},
    {"local_database_error", Msg::kLocalDatabaseError, false},
    {"sql_server_error", Msg::kSqlServerError, false},
    {"service_not_running", Msg::kServiceNotRunning, true},
    {"local_connection_error", Msg::kLocalConnectionError, false},
    {"remote_connection_error", Msg::kRemoteConnectionError, false},
    {"first_logon", Msg::kFirstLogon, false},
    {"password_too_short", Msg::kPasswordTooShort, false},
    {"wrong_password", Msg::kWrongPassword, false},
    {"enter_verification", Msg::kEnterVerification, false},
    {"verification_mismatch", Msg::kVerificationMismatch, false},
    {"local_connect_check", Msg::kLocalConnectCheck, false},
    {"local_connect_unable", Msg::kLocalConnectUnable, false},
    {"service_manager_error", Msg::kServiceManagerError, false},
    {"service_access_error", Msg::kServiceAccessError, false},
    {"service_stop_error", Msg::kServiceStopError, false},
    {"service_start_error", Msg::kServiceStartError, false},
    {"update_available", Msg::kUpdateAvailable, true},
    {"select_program", Msg::kSelectProgram, false},
    {"view_set_to_default", Msg::kViewSetToDefault, false},
    {"too_many_detected_sites", Msg::kTooManyDetectedSites, false},
    {"enter_domain", Msg::kEnterDomain, false},
    {"duplicate_domain", Msg::kDuplicateDomain, false},
    {"enter_host", Msg::kEnterHost, false},
    {"duplicate_host", Msg::kDuplicateHost, false},
    {"duplicate_subnet", Msg::kDuplicateSubnet, false},
    {"enter_protocol", Msg::kEnterProtocol, false},
    {"duplicate_protocol", Msg::kDuplicateProtocol, false},
    {"host_not_resolved", Msg::kHostNotResolved, false},
    {"address_listed", Msg::kAddressListed, false},
    {"port_listed", Msg::kPortListed, false},
    {"add_protocol_port", Msg::kAddProtocolPort, false},
    {"confirm_delete_object", Msg::kConfirmDeleteObject, true},
    {"confirm_delete_site", Msg::kConfirmDeleteSite, true},
    {"select_rule", Msg::kSelectRule, false},
    {"rule_at_bottom", Msg::kRuleAtBottom, false},
    {"rule_at_top", Msg::kRuleAtTop, false},
    {"confirm_delete_rule", Msg::kConfirmDeleteRule, true},
    {"policy_accepted", Msg::kPolicyAccepted, false},
};

// Every key of a statement's rows.
std::vector<uint32_t> Keys(db::ConsoleDb* db, const char* sql) {
  std::vector<uint32_t> keys;
  if (db::Succeeded(db->ExecuteSql(sql, db::kFetchOpen))) {
    while (db::Succeeded(db->Fetch())) keys.push_back(static_cast<uint32_t>(db->Int(1)));
  }
  // Closed whether or not the statement ran, so a failed query leaves no open cursor behind.
  db->CloseCursor();
  return keys;
}

// Rules of every kind over the demo resources: granting, denying and
// disabled ones; for programs, a group and the whole computer; with every
// kind of resource and with none.
void AddDemoRules(db::ConsoleDb* db) {
  std::vector<uint32_t> programs = Keys(db, "SELECT user_id FROM users ORDER BY user_id");
  // Five programs are needed because the rules below index programs[0] to programs[4]; with fewer,
  // no rules are made.
  if (programs.size() < 5) return;
  // Creates a rule with the given action and disables it when asked; the key is returned for the
  // additions that follow.
  auto rule = [db](db::RuleAction action, bool disabled) {
    uint32_t id = CreateRule(db);
    SetRuleAction(db, id, action);
    if (disabled) DisableRule(db, id);
    return id;
  };
  // Each key the query returns is added to the rule as a resource of that kind, so a MIN or MAX
  // query adds just one.
  auto add = [db](uint32_t id, ResourceKind kind, const char* sql) {
    AddRuleResources(db, id, kind, Keys(db, sql));
  };
  uint32_t r = rule(db::RuleAction::kAllow, false);
  AddRuleObjects(db, r, db::RuleObjectKind::kProgram, {programs[0], programs[4]});
  add(r, ResourceKind::kDomain, "SELECT domain_id FROM _Domains");
  add(r, ResourceKind::kTime, "SELECT MIN(time_id) FROM _Times");
  r = rule(db::RuleAction::kDeny, false);
  AddRuleObjects(db, r, db::RuleObjectKind::kProgram, {programs[0]});
  add(r, ResourceKind::kCategory, "SELECT MAX(cat_id) FROM _Categories");
  add(r, ResourceKind::kWord, "SELECT word_id FROM _Words");
  add(r, ResourceKind::kDetectedSite, "SELECT host_id FROM _HostsMonitored");
  r = rule(db::RuleAction::kDeny, false);
  AddRuleObjects(db, r, db::RuleObjectKind::kProgram, {programs[1], programs[3]});
  add(r, ResourceKind::kProtocol, "SELECT id FROM _Protocols");
  add(r, ResourceKind::kSubnet, "SELECT net_id FROM _SubNetworks");
  r = rule(db::RuleAction::kAllow, false);
  AddRuleObjects(db, r, db::RuleObjectKind::kProgram, {programs[2]});
  add(r, ResourceKind::kUserSite, "SELECT host_id FROM _Hosts");
  r = rule(db::RuleAction::kDeny, true);
  AddRuleObjects(db, r, db::RuleObjectKind::kProgram, {programs[3]});
  add(r, ResourceKind::kTime, "SELECT MIN(time_id) FROM _Times");
  add(r, ResourceKind::kDomain, "SELECT MIN(domain_id) FROM _Domains");
  r = rule(db::RuleAction::kAllow, true);
  add(r, ResourceKind::kWord, "SELECT word_id FROM _Words");
  r = rule(db::RuleAction::kAllow, false);
  // The group key is the same one the demo programs are inserted with.
  AddRuleObjects(db, r, db::RuleObjectKind::kGroup, {80});
  // The rule of everything: the whole computer, any resource.
  rule(db::RuleAction::kAllow, false);
}

// Programs with today's usage and one resource of every kind, in the demo
// instance's empty database.
void AddDemoData(db::ConsoleDb* db) {
  db->ExecuteSql("SELECT COUNT(*) FROM users", db::kFetchFirst);
  // Any existing program skips all of this seeding, so a second run adds no duplicates.
  if (db->Int(1) != 0) return;
  const char* programs[][2] = {{"Web browser", "/usr/lib/browser/browser"},
                               {"Mail client", "/usr/bin/mailclient"},
                               {"Package manager", "/usr/bin/apt"},
                               {"Chat", "/opt/chat/bin/chat"},
                               {"Media player", "/usr/bin/player"}};
  for (const auto& p : programs) {
    // The two bindings are set fresh for each row before its insert.
    db->BindText(1, p[0]);
    db->BindText(2, p[1]);
    db->ExecuteSql("INSERT INTO users (fullname, username, group_id) VALUES ((?), (?), 80)",
                   db::kFetchFirst);
  }
  ReadProgramListBulk(db, ProgramSort::kNameAscending, Today());
  // Period-0 traffic rows get amounts that grow with the key: key 2 gets 24.75 received and 3
  // sent.
  db->ExecuteSql(
      "UPDATE traffic_use SET data = user_id * 12.375, senddata = user_id * 1.5 WHERE period = 0",
      db::kFetchFirst);
  // Each Save call with key 0 adds a new resource and writes its key into id, which is overwritten
  // by the next call.
  uint32_t id = 0;
  SaveDomain(db, 0, "example.com", &id);
  SaveDomain(db, 0, "example.org", &id);
  SaveSite(db, 0, "www.example.net", {"192.0.2.10", "192.0.2.11"}, &id);
  SaveSubnet(db, 0, "10.0.0.0", "255.0.0.0", &id);
  SaveProtocol(db, 0, "SMTP", {25, 587}, &id);
  SaveWord(db, 0, "casino", &id);
  SaveTimeInterval(db, 0, {0x1F, "09:00", "18:00"}, &id);
  SaveCategory(db, 0, "Own sites", {{"intranet.example", "10.1.1.1"}}, &id);
  AddCategorySite(db, 0, "unsorted.example");
  for (const char* h : {"cdn.example.net", "news.example.com", "static.example.org"}) {
    db->BindText(1, h);
    db->ExecuteSql("INSERT INTO _HostsMonitored (host_name) VALUES ((?))", db::kFetchFirst);
  }
  // The addresses the service recorded for them.
  db->ExecuteSql(
      "INSERT INTO _HostAddresses (hostid, ip_addr, host_type) SELECT host_id, '198.51.100.' || "
      "host_id, 0 FROM _HostsMonitored",
      db::kFetchFirst);
  // The rules come last because they refer to the programs and resources just added.
  AddDemoRules(db);
}

// A few weeks of usage for every program: day rows of traffic and time for
// the last 75 days, journal rows for today and the days before, limits on
// the browser and a program blocked by its limits.
void AddUsageDemoData(db::ConsoleDb* db) {
  db->ExecuteSql("SELECT COUNT(*) FROM HostAccess", db::kFetchFirst);
  // Guarded by the access log: if any HostAccess row exists, no usage is added.
  if (db->Int(1) != 0) return;
  LocalDate today = Today();
  db->ExecuteSql("SELECT MIN(user_id), MAX(user_id) FROM users", db::kFetchFirst);
  int first = db->Int(1), last = db->Int(2);
  // Every integer key from the smallest to the largest program key gets 75 days of rows.
  for (int user = first; user <= last; ++user) {
    for (int back = 1; back <= 75; ++back) {
      LocalDate d = AddDays(today, -back);
      // A week's rhythm and a slow rise, different for each program.
      int weekday = (back + user) % 7;
      // Two of the seven weekday values, 5 and 6, scale the day to 35 percent, which gives a
      // weekly dip.
      double scale = weekday >= 5 ? 0.35 : 1.0;
      // For user 1, one day back: weekday 2 and scale 1.0; received 40 + 25 + 14 × 4.5 = 128; sent
      // 128 × 0.07 = 8.96; hours 0.75 + 0.3 + 6 × 0.2 = 2.25.
      double received = scale * (40.0 + 25.0 * user + (back * 37 % 23) * 4.5);
      double sent = received * (0.06 + 0.01 * user);
      double hours = scale * (0.75 + 0.3 * user + (back * 13 % 7) * 0.2);
      char date[16];
      // A zero-padded year-month-day text for the current_time column.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
      db->BindInteger(1, static_cast<uint32_t>(user));
      db->BindText(2, date);
      db->BindReal(3, received);
      db->BindReal(4, sent);
      db->ExecuteSql(
          "INSERT INTO traffic_use (user_id, period, \"current_time\", data, senddata) VALUES "
          "((?), 0, (?), (?), (?))",
          db::kFetchFirst);
      // The bindings are set again for the second insert of the same day.
      db->BindInteger(1, static_cast<uint32_t>(user));
      db->BindText(2, date);
      db->BindReal(3, hours);
      db->ExecuteSql(
          "INSERT INTO time_use (user_id, period, \"current_time\", data) VALUES ((?), 0, (?), "
          "(?))",
          db::kFetchFirst);
    }
  }
  // Each period-0 time row whose data is zero gets the key × 0.45 hours, for example 0.9 for key
  // 2.
  db->ExecuteSql("UPDATE time_use SET data = user_id * 0.45 WHERE period = 0 AND data = 0",
                 db::kFetchFirst);
  // The browser: 300 MB and 4 hours a day; the chat: blocked by its limits.
  db->ExecuteSql(
      "UPDATE users SET mode = 5, traflim = 300, trafperiod = 1, timelim = 4, timeperiod = 1 "
      "WHERE fullname = 'Web browser'",
      db::kFetchFirst);
  db->ExecuteSql(
      "UPDATE users SET mode = 1, traflim = 2000, trafperiod = 2, blocked = 1, blockreason = 2 "
      "WHERE fullname = 'Chat'",
      db::kFetchFirst);
  // What the browser used of today's allowance so far.
  db->ExecuteSql(
      "INSERT INTO traffic_use (user_id, period, data) SELECT user_id, 1, 123.45 FROM users "
      "WHERE fullname = 'Web browser'",
      db::kFetchFirst);
  db->ExecuteSql(
      "INSERT INTO time_use (user_id, period, data) SELECT user_id, 1, 1.25 FROM users WHERE "
      "fullname = 'Web browser'",
      db::kFetchFirst);
  // Category 7 is created here because the access log rows below tag one host with catid 7.
  db->ExecuteSql("INSERT INTO _Categories (cat_id, cat_name) VALUES (7, 'News')", db::kFetchFirst);
  db->ExecuteSql("INSERT INTO _Protocols (proto_name) VALUES ('HTTP')", db::kFetchFirst);
  // The port row finds its protocol by name, so it follows whatever key the insert above produced.
  db->ExecuteSql(
      "INSERT INTO _Ports (proto_id, port_number) SELECT id, 80 FROM _Protocols WHERE proto_name "
      "= 'HTTP'",
      db::kFetchFirst);
  const char* paths[] = {"/", "/index.html", "/news/today", "/img/logo.png", "/search?q=kestrel"};
  db->ExecuteSql("SELECT MIN(host_id), MAX(host_id) FROM _HostsMonitored", db::kFetchFirst);
  int host_first = db->Int(1), host_last = db->Int(2);
  // Today and the two days before it, with 24 entries each.
  for (int back = 0; back < 3; ++back) {
    LocalDate d = AddDays(today, -back);
    for (int i = 0; i < 24; ++i) {
      char when[32];
      // Entry i gets hour 8 + i / 3, so the 24 entries run from 08:00:00 to 15:41:59; i = 4 gives
      // 09:28:52.
      std::snprintf(when, sizeof when, "%04d.%02d.%02d %02d:%02d:%02d", d.year, d.month, d.day,
                    8 + i / 3, (i * 7) % 60, (i * 13) % 60);
      // Hosts are used in turn, wrapping around the range of monitored host keys.
      int host = host_first + i % (host_last - host_first + 1);
      // Only the first three program keys appear in the log.
      db->BindInteger(1, static_cast<uint32_t>(first + i % 3));
      db->BindInteger(2, static_cast<uint32_t>(host));
      // Every fourth entry uses port 443, the rest port 80.
      db->BindInteger(3, i % 4 == 3 ? 443u : 80u);
      db->BindText(4, when);
      db->BindText(5, paths[i % 5]);
      db->BindReal(6, 4.5 + (i * 17 % 40) * 3.25);
      db->BindReal(7, 0.5 + (i % 5) * 0.75);
      // Only the second monitored host carries category 7.
      db->BindInteger(8, host == host_first + 1 ? 7u : 0u);
      // One entry per day, i = 5, is marked blocked.
      db->BindInteger(9, i == 5 ? 1u : 0u);
      db->ExecuteSql(
          "INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", "
          "duration, mb_recv, mb_send, catid, blocked) VALUES ((?), (?), (?), (?), (?), 0, (?), "
          "(?), (?), (?))",
          db::kFetchFirst);
    }
  }
}

// The key of the first row a statement returns.
uint32_t FirstKey(db::ConsoleDb* db, const char* sql) {
  db->ExecuteSql(sql, db::kFetchFirst);
  return static_cast<uint32_t>(db->Int(1));
}

void Settle() {
  // About 200 ms of event processing, so that shown widgets are laid out and painted before the
  // grab.
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool Save(const QString& path) {
  Settle();
  // grabWindow(0) takes the whole primary screen, which is why the windows are moved to the
  // top-left corner.
  QPixmap picture = QApplication::primaryScreen()->grabWindow(0);
  bool ok = picture.save(path, "PNG");
  // Each file is reported on stderr, whether it was written or not.
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
  return ok;
}

bool ShootLanguage(QApplication* app, const QString& dir, bool russian) {
  // The language is switched before any widget is built, so tr() returns its texts in that
  // language.
  SetRussian(app, russian);
  QDir().mkpath(dir);
  ConsoleState state;
  state.root = platform::InstanceRoot();
  // The settings come from the instance's registry file and name the data source and login used to
  // connect.
  ReadConsoleSettings(platform::Registry(platform::RegistryFilePath(state.root)), &state.settings);
  state.db.ConnectLocal(state.settings.dsn, state.settings.login);
  QtConsoleUi ui;
  // The service connection reports through ui, whose parent is set only once the frame exists.
  state.service = std::make_unique<ServiceConnection>(state.root, &ui);
  state.service->set_computer_name(state.settings.computer_name);
  state.service->ConnectService();
  bool ok = true;

  CMainFrame frame(&state, &ui);
  ui.set_parent(&frame);
  frame.move(0, 0);
  frame.show();
  frame.CheckLiveness();
  frame.resourceTree()->expandAll();
  // Save comes before && so that an earlier failure never skips this picture; the same pattern
  // runs through the whole function.
  ok = Save(dir + "/main_window.png") && ok;

  // The rules list with a rule selected and its context menu.
  CViewRulesListCtrl* rules = frame.rulesView();
  // The second rule is selected when there are at least two.
  if (rules->topLevelItemCount() > 1) rules->setCurrentItem(rules->topLevelItem(1));
  ok = Save(dir + "/rules_list.png") && ok;
  {
    QMenu menu(rules);
    menu.addActions(rules->commands());
    // popup, unlike exec, does not block, so the menu stays open at the selected row's centre
    // while the screen is grabbed.
    menu.popup(
        rules->viewport()->mapToGlobal(rules->visualItemRect(rules->currentItem()).center()));
    ok = Save(dir + "/rules_context_menu.png") && ok;
    menu.hide();
  }
  // Each tab shown for the first rule that has items of its kind.
  for (int tab = 0; tab < CRulesDlg::kTabCount; ++tab) {
    // For each tab, rules are tried in order until one has real items there; if none has, the last
    // rule is shown with its ANY row.
    for (int row = 0; row < rules->topLevelItemCount(); ++row) {
      CRulesDlg props(&state.db, rules->editor()->RuleAt(row), &frame);
      // UserRole + 1 is the marker Fill puts on the ANY row, and the first row always exists
      // because Fill adds that row to an empty list.
      bool any = props.list(tab)->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool();
      if (any && row + 1 < rules->topLevelItemCount()) continue;
      props.tabs()->setCurrentIndex(tab);
      props.show();
      ok = Save(dir + QString("/rule_properties_tab%1.png").arg(tab + 1)) && ok;
      props.hide();
      break;
    }
  }

  // Every resource dialog, empty for an addition and filled for an edit.
  db::ConsoleDb* db = &state.db;
  // Shows a dialog, grabs it and hides it again so that the next dialog is alone on the screen.
  auto shoot = [&](QDialog* d, const char* name) {
    d->show();
    ok = Save(dir + "/" + name + ".png") && ok;
    d->hide();
  };
  // Keys of demo resources for the edit forms; the category takes the highest key.
  uint32_t domain = FirstKey(db, "SELECT MIN(domain_id) FROM _Domains");
  uint32_t word = FirstKey(db, "SELECT MIN(word_id) FROM _Words");
  uint32_t host = FirstKey(db, "SELECT MIN(host_id) FROM _Hosts");
  uint32_t seen = FirstKey(db, "SELECT MIN(host_id) FROM _HostsMonitored");
  uint32_t net = FirstKey(db, "SELECT MIN(net_id) FROM _SubNetworks");
  uint32_t proto = FirstKey(db, "SELECT MIN(id) FROM _Protocols");
  uint32_t time = FirstKey(db, "SELECT MIN(time_id) FROM _Times");
  uint32_t cat = FirstKey(db, "SELECT MAX(cat_id) FROM _Categories");
  {
    // Key 0 opens each dialog empty for an addition, while an existing key opens it filled.
    CNameDlg a(CNameDlg::Kind::kDomain, db, 0, &frame),
        b(CNameDlg::Kind::kDomain, db, domain, &frame);
    shoot(&a, "domain_add");
    shoot(&b, "domain_properties");
    CNameDlg c(CNameDlg::Kind::kWord, db, 0, &frame), e(CNameDlg::Kind::kWord, db, word, &frame);
    shoot(&c, "url_part_add");
    shoot(&e, "url_part_properties");
    // The third site dialog gets a monitored host's key with the flag set.
    CHostsDlg h(db, 0, false, &frame), hp(db, host, false, &frame), hd(db, seen, true, &frame);
    shoot(&h, "site_add");
    shoot(&hp, "site_properties");
    shoot(&hd, "site_detected");
    CNetAddrDlg n(db, 0, &frame), np(db, net, &frame);
    shoot(&n, "subnet_add");
    shoot(&np, "subnet_properties");
    CProtoDlg p(db, 0, &frame), pp(db, proto, &frame);
    shoot(&p, "protocol_add");
    shoot(&pp, "protocol_properties");
    CTimeDlg t(db, 0, &frame), tp(db, time, &frame);
    shoot(&t, "time_add");
    shoot(&tp, "time_properties");
    CCatDlg k(db, 0, &frame), kp(db, cat, &frame);
    shoot(&k, "category_add");
    shoot(&kp, "category_properties");
    CSiteInCat sic(db, &frame);
    shoot(&sic, "sites_in_categories");
    CSelCat sel(db, &frame);
    shoot(&sel, "select_category");
  }

  // The program's property sheet, its boxes, the access log, the options
  // and the usage charts.
  {
    uint32_t browser = FirstKey(db, "SELECT user_id FROM users WHERE fullname = 'Web browser'");
    uint32_t chat = FirstKey(db, "SELECT user_id FROM users WHERE fullname = 'Chat'");
    // The running service learns the browser's limits as the limits page
    // tells it, so the statistics show them.
    ProgramProperties props;
    ReadProgramProperties(db, browser, &props);
    SaveProgramLimits(db, state.service.get(), browser, ReadProgramLimits(db, browser, props.mode),
                      Today());
    CProgramPropertySheet sheet(db, state.service.get(), browser, &frame);
    shoot(&sheet, "program_properties");
    // Page index 1 of the sheet is shown for the limits picture.
    sheet.pages()->setCurrentIndex(1);
    shoot(&sheet, "program_limits");
    CProgramPropertySheet blocked(db, state.service.get(), chat, &frame);
    shoot(&blocked, "program_properties_blocked");
    CPropProgramLimStat stat(state.service.get(), browser, &frame);
    shoot(&stat, "limits_statistics");
    CHostMonitor log(db, 0, nullptr, &frame);
    shoot(&log, "access_log_pages");
    // The same log window is grabbed a second time with the sites-only option checked.
    log.sitesOnly()->setChecked(true);
    shoot(&log, "access_log_sites");
    COptions options(platform::Registry(platform::RegistryFilePath(state.root)), nullptr, &frame);
    shoot(&options, "options");
    CKestrelGenOptHttpData extensions(platform::Registry(platform::RegistryFilePath(state.root)), 1,
                                      &frame);
    shoot(&extensions, "file_extensions");
    CUsageChartView usage(db, browser, "Web browser", &frame);
    shoot(&usage, "usage_program_days");
    // Tab index 1 gives the months picture; key 0 with an empty name below gives the charts for
    // the whole computer.
    usage.tabs()->setCurrentIndex(1);
    shoot(&usage, "usage_program_months");
    CUsageChartView computer(db, 0, QString(), &frame);
    shoot(&computer, "usage_computer_days");
    computer.tabs()->setCurrentIndex(1);
    shoot(&computer, "usage_computer_months");
  }
  // QT_TRANSLATE_NOOP only marks the texts for extraction; translate() looks them up at run time
  // under the same context, so the boxes show the texts those classes would show.
  for (const char* text :
       {QT_TRANSLATE_NOOP("kestrel::console::CHostMonitor",
                          "Access log contains more than 10000 records. Please, set another "
                          "smaller time period."),
        QT_TRANSLATE_NOOP("kestrel::console::CHostMonitor",
                          "Web site already have category! To change user's web site categories "
                          "please use 'Rules Administrator'")}) {
    QMessageBox box(QMessageBox::Information, CaptionText(),
                    QCoreApplication::translate("kestrel::console::CHostMonitor", text),
                    QMessageBox::Ok, &frame);
    box.show();
    // text still points to the English source, so its first letter tells the two messages apart in
    // either language.
    ok = Save(dir + "/message_" +
              (text[0] == 'A' ? QString("access_log_too_long") : QString("category_exists")) +
              ".png") &&
         ok;
  }
  for (const char* text :
       {QT_TRANSLATE_NOOP("kestrel::console::CKestrelGenOptHttpData", "Enter file extension!"),
        QT_TRANSLATE_NOOP("kestrel::console::CKestrelGenOptHttpData",
                          "This file extension already exist!")}) {
    QMessageBox box(QMessageBox::Information, CaptionText(),
                    QCoreApplication::translate("kestrel::console::CKestrelGenOptHttpData", text),
                    QMessageBox::Ok, &frame);
    box.show();
    ok = Save(dir + "/message_" +
              (text[0] == 'E' ? QString("enter_extension") : QString("duplicate_extension")) +
              ".png") &&
         ok;
  }

  // The status pane with each of its texts: a connection that cannot be made.
  ConsoleState none;
  // An empty state has no database or service connection, so the status pane shows its failure
  // texts.
  CMainFrame lost(&none, &ui);
  lost.move(0, 0);
  // The main frame is hidden so that only the disconnected one is on screen; it is shown again for
  // the pictures that follow.
  frame.hide();
  lost.show();
  lost.CheckLiveness();
  ok = Save(dir + "/main_window_no_service.png") && ok;
  lost.hide();
  frame.show();

  {
    CPass pass(&frame);
    pass.show();
    ok = Save(dir + "/password.png") && ok;
  }
  {
    CWaitDlg wait(&frame);
    wait.SetText(MessageText(Msg::kWaitStopping));
    ok = Save(dir + "/wait.png") && ok;
  }
  for (const Shot& s : kMessageBoxes) {
    QString text = MessageText(s.id);
    // Appended directly to the message, as ShowMessage appends its extra text.
    if (s.id == Msg::kRemoteConnectionError) text += "server2";
    // The question flag picks both the icon and the buttons.
    QMessageBox box(s.question ? QMessageBox::Question : QMessageBox::Information, CaptionText(),
                    text, s.question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    &frame);
    box.show();
    ok = Save(dir + "/message_" + s.name + ".png") && ok;
  }
  ShutDown(&state);
  return ok;
}

}  // namespace

// Seeds the demo instance, then shoots both languages, and returns 0 when every picture was
// written, otherwise 1; the overwrite flag 0 of setenv keeps an ODBCSYSINI that is already set.
int TakeScreenshots(QApplication* app, const QString& dir) {
  // The data sources of the demo instance.
  setenv("ODBCSYSINI", platform::OdbcDir(platform::InstanceRoot()).c_str(), 0);
  {
    ConsoleSettings settings;
    ReadConsoleSettings(platform::Registry(platform::RegistryFilePath(platform::InstanceRoot())),
                        &settings);
    db::ConsoleDb db;
    // Seeding runs only when ConnectLocal returns 1.
    if (db.ConnectLocal(settings.dsn, settings.login) == 1) {
      AddDemoData(&db);
      AddUsageDemoData(&db);
    }
    platform::Registry reg(platform::RegistryFilePath(platform::InstanceRoot()));
    // Extension set 1 gets a default list only when it is empty.
    if (ReadExtensions(reg, 1).empty()) WriteExtensions(reg, 1, {".htm", ".html", ".php", ".asp"});
    // The running service loads the demo programs with their limits and
    // usage when it starts again.
    QtConsoleUi ui;
    // The wait callbacks do nothing, so the restart shows no progress.
    RestartService(platform::InstanceRoot(), &ui, RestartWait{[](Msg) {}, [] {}});
  }
  bool ok = ShootLanguage(app, dir + "/en", false);
  // The Russian run happens even when the English one failed, because ShootLanguage is called
  // before the &&.
  ok = ShootLanguage(app, dir + "/ru", true) && ok;
  return ok ? 0 : 1;
}

}  // namespace kestrel::console
