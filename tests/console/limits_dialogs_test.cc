// The property sheet, the limits statistics box, the access log, the options
// dialogs and the usage charts offscreen on a real SQLite database and the
// instance's registry file, without a service.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include "console/core/console_settings.h"
#include "console/gui/access_log_view.h"
#include "console/gui/extensions_dialog.h"
#include "console/gui/limit_statistics_dialog.h"
#include "console/gui/options_dialog.h"
#include "console/gui/program_properties_sheet.h"
#include "console/gui/usage_chart_view.h"
#include "platform/instance.h"
#include "tests/db_fixture.h"

namespace kestrel::console {

// One SQLite instance is made in initTestCase and shared by every slot, so rows from one test
// remain for the next; each test uses its own program paths to keep them apart.
class LimitsDialogsTest : public QObject {
  Q_OBJECT

 private:
  // Presses OK on the message box that the next blocking call opens and
  // keeps its text.
  void AnswerNextMessageBox(QString* text) {
    // The zero-delay timer fires inside the blocking call's event loop, when the box is the active
    // modal widget.
    QTimer::singleShot(0, this, [text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      *text = box->text();
      box->accept();
    });
  }
  void Run(const std::string& sql) { db_.ExecuteSql(sql.c_str(), db::kFetchLast); }
  int Int(const std::string& sql) {
    db_.ExecuteSql(sql.c_str(), db::kFetchFirst);
    return db_.Int(1);
  }
  // A new Registry on each call reads the instance's file as it stands, including values the
  // dialog under test has just written.
  platform::Registry Registry() const {
    return platform::Registry(platform::RegistryFilePath(instance_->root()));
  }
  // Every program gets traffic limit 250 with period 2 and time limit 3 with period 1; only mode,
  // blocked and blockreason vary. The id is read back by the unique path.
  uint32_t AddProgram(const std::string& path, int blocked, int reason, int mode = 0) {
    Run("INSERT INTO users (group_id, username, fullname, blocked, blockreason, mode, traflim, "
        "trafperiod, timelim, timeperiod) VALUES (80, '" +
        path + "', 'prog', " + std::to_string(blocked) + ", " + std::to_string(reason) + ", " +
        std::to_string(mode) + ", 250, 2, 3, 1)");
    return static_cast<uint32_t>(Int("SELECT user_id FROM users WHERE username = '" + path + "'"));
  }

  // Created in initTestCase and deleted in cleanupTestCase, after the connection to its database
  // is closed.
  testing::DbInstance* instance_ = nullptr;
  db::ConsoleDb db_;

 private slots:
  void initTestCase() {
    instance_ = new testing::DbInstance;
    std::string error;
    QVERIFY2(instance_->AddSqlite("kestrel", &error), error.c_str());
    QCOMPARE(db_.ConnectLocal("kestrel"), 1);
  }
  void cleanupTestCase() {
    db_.Disconnect();
    delete instance_;
  }

  // Reasons 1 and 2 tick Deny and grey it out; reason 666 is expected to show the manual-block
  // text and leave the box changeable.
  void mainPageShowsTheStateAndDenyStoresAManualBlock() {
    struct Case {
      int blocked, reason;
      const char* text;
      bool ticked, enabled;
    } cases[] = {
        {0, 0, "Internet access granted!", false, true},
        {1, 1, "Internet access denied! User blocked by the group.", true, false},
        {1, 2, "Internet access denied! User blocked by the traffic or time limits.", true, false},
        {1, 666, "Internet access denied! User blocked by manual block.", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
      // The counter makes each case's path unique in the shared database.
      uint32_t id = AddProgram("/state/" + std::to_string(n++), c.blocked, c.reason);
      CProgramPropertySheet sheet(&db_, nullptr, id);
      QCOMPARE(sheet.windowTitle(), QString("Properties of program"));
      QCOMPARE(sheet.mainPage()->statusText()->text(), QString(c.text));
      QCOMPARE(sheet.mainPage()->denyBox()->isChecked(), c.ticked);
      QCOMPARE(sheet.mainPage()->denyBox()->isEnabled(), c.enabled);
    }

    uint32_t id = AddProgram("/usr/bin/deny", 0, 0);
    {
      CProgramPropertySheet sheet(&db_, nullptr, id);
      QVERIFY(!sheet.mainPage()->nameEdit()->isEnabled());
      QCOMPARE(sheet.mainPage()->pathEdit()->text(), QString("/usr/bin/deny"));
      // The name edit stays read-only until Change is clicked.
      sheet.mainPage()->changeButton()->click();
      QVERIFY(sheet.mainPage()->nameEdit()->isEnabled());
      sheet.mainPage()->nameEdit()->setText("Denied");
      sheet.mainPage()->denyBox()->setChecked(true);
      sheet.accept();
    }
    // Ticking Deny stores blocked 1 with blockreason 0, and reopening shows the manual-block text
    // for that pair.
    QCOMPARE(Int("SELECT blocked FROM users WHERE username = '/usr/bin/deny'"), 1);
    QCOMPARE(Int("SELECT blockreason FROM users WHERE username = '/usr/bin/deny'"), 0);
    CProgramPropertySheet again(&db_, nullptr, id);
    QCOMPARE(again.mainPage()->nameEdit()->text(), QString("Denied"));
    QCOMPARE(again.mainPage()->statusText()->text(),
             QString("Internet access denied! User blocked by manual block."));
  }

  void limitsPageShowsTheModeAndSavesOnlyWhenSeen() {
    uint32_t none = AddProgram("/limits/none", 0, 0, 0);
    uint32_t both = AddProgram("/limits/both", 1, 2, 5);
    {
      CProgramPropertySheet sheet(&db_, nullptr, none);
      CPropProgramLim* page = sheet.limitsPage();
      QVERIFY(!page->timeBox()->isChecked());
      QVERIFY(!page->trafficBox()->isChecked());
      QVERIFY(!page->hoursEdit()->isEnabled());
      QVERIFY(!page->trafficPeriod()->isEnabled());
      page->trafficBox()->setChecked(true);
      page->megabytesEdit()->setText("40");
      sheet.accept();  // the page was never shown: nothing of it is saved
    }
    QCOMPARE(Int("SELECT mode FROM users WHERE username = '/limits/none'"), 0);
    {
      CProgramPropertySheet sheet(&db_, nullptr, both);
      CPropProgramLim* page = sheet.limitsPage();
      // Mode 5 ticks both boxes. Periods map to combo index period − 1: trafperiod 2 gives index
      // 1, and timeperiod 1 gives index 0.
      QVERIFY(page->timeBox()->isChecked());
      QVERIFY(page->trafficBox()->isChecked());
      QCOMPARE(page->megabytesEdit()->text(), QString("250"));
      QCOMPARE(page->trafficPeriod()->currentIndex(), 1);
      QCOMPARE(page->hoursEdit()->text(), QString("3"));
      QCOMPARE(page->timePeriod()->currentIndex(), 0);
      // Making the page current marks it seen, which is what lets accept save its fields.
      sheet.pages()->setCurrentWidget(page);
      page->timeBox()->setChecked(false);
      QVERIFY(!page->hoursEdit()->isEnabled());
      page->megabytesEdit()->setText("75");
      page->trafficPeriod()->setCurrentIndex(0);
      sheet.accept();
    }
    db_.ExecuteSql(
        "SELECT mode, traflim, trafperiod, timelim, blocked FROM users WHERE username = "
        "'/limits/both'",
        db::kFetchFirst);
    // Expected: mode 1 with only traffic left, traflim 75, trafperiod 1 from index 0, timelim 0
    // once time is unticked, and blocked cleared from its earlier 1.
    QCOMPARE(
        QString("%1 %2 %3 %4 %5").arg(db_.col(1), db_.col(2), db_.col(3), db_.col(4), db_.col(5)),
        QString("1 75 1 0 0"));
  }

  void limitsStatisticsWithoutAServiceReadNone() {
    CPropProgramLimStat box(nullptr, 1);
    QCOMPARE(box.windowTitle(), QString("Limits statistics"));
    // Row 0 holds the limits and row 1 the used amounts; column 0 is traffic and column 1 is time,
    // matching the no-service texts of FormatLimitStatistics.
    QCOMPARE(box.field(0, 0)->text(), QString("None"));
    QCOMPARE(box.field(0, 1)->text(), QString("None"));
    QCOMPARE(box.field(1, 0)->text(), QString("0.00"));
    QCOMPARE(box.field(1, 1)->text(), QString("0:00"));
  }

  void accessLogDaysSortingViewsAndMenu() {
    Run("DELETE FROM HostAccess");
    Run("INSERT INTO _HostsMonitored (host_name) VALUES ('log.example')");
    int host = Int("SELECT host_id FROM _HostsMonitored WHERE host_name = 'log.example'");
    uint32_t id = AddProgram("/usr/bin/log", 0, 0);
    for (const char* t : {"2026.03.04 23:59:59", "2026.03.05 00:00:00", "2026.03.05 23:59:59",
                          "2026.03.06 00:00:00"}) {
      Run("INSERT INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\", catid) "
          "VALUES (" +
          std::to_string(id) + ", " + std::to_string(host) + ", 80, '" + t + "', '/p', 0)");
    }
    CHostMonitor log(&db_, id, nullptr);
    QCOMPARE(log.windowTitle(), QString("Access log"));
    log.firstDay()->setDate(QDate(2026, 3, 5));
    log.lastDay()->setDate(QDate(2026, 3, 5));
    // Only the two accesses stamped on the 5th, at 00:00:00 and 23:59:59, fall in the one-day
    // range.
    QCOMPARE(log.list()->topLevelItemCount(), 2);
    QCOMPARE(log.list()->topLevelItem(0)->text(4), QString("2026.03.05 00:00:00"));
    QCOMPARE(log.list()->headerItem()->text(3), QString("Protocol"));
    // The first day cannot pass the last.
    QCOMPARE(log.firstDay()->maximumDate(), QDate(2026, 3, 5));
    log.SortByColumn(4);  // time again: descending
    QCOMPARE(log.list()->topLevelItem(0)->text(4), QString("2026.03.05 23:59:59"));
    // true gives the host plus the action path; false gives the host alone.
    QCOMPARE(log.RowUrl(0, true), QString("http://log.example/p"));
    QCOMPARE(log.RowUrl(0, false), QString("http://log.example"));
    log.sitesOnly()->setChecked(true);
    QCOMPARE(log.list()->columnCount(), 6);
    QCOMPARE(log.list()->topLevelItemCount(), 1);
    // The sites view has six columns and one row for the host; column 1 shows the 2 hits, and
    // category 0 shows as None.
    QCOMPARE(log.list()->topLevelItem(0)->text(1), QString("2"));
    QCOMPARE(log.list()->topLevelItem(0)->text(2), QString("None"));

    // A host with a category already: the message, nothing changes.
    Run("UPDATE HostAccess SET catid = 7");
    // Reload is needed because the catid change was made behind the view.
    log.Reload();
    QString shown;
    AnswerNextMessageBox(&shown);
    log.SetCategory(0);
    QCOMPARE(shown, QString("Web site already have category! To change user's web site "
                            "categories please use 'Rules Administrator'"));

    // More than 10000 rows: the message.
    Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) INSERT "
        "INTO HostAccess (user_id, accesshost_id, port, access_time, \"action\") SELECT " +
        std::to_string(id) + ", " + std::to_string(host) +
        ", 80, '2026.03.05 10:00:00', '/p' || i FROM n");
    // The pages view then holds the two earlier rows of the 5th plus 10001 new ones, 10003 in all,
    // so the list stops at 10000.
    log.sitesAndPages()->setChecked(true);
    shown.clear();
    AnswerNextMessageBox(&shown);
    // QTRY_COMPARE processes events until the text arrives or its timeout passes, so the check
    // does not depend on exactly when the box opens.
    QTRY_COMPARE(shown, QString("Access log contains more than 10000 records. Please, set another "
                                "smaller time period."));
    QCOMPARE(log.list()->topLevelItemCount(), 10000);
  }

  void optionsWithoutAModeAndTheExtensionsButton() {
    platform::RegKey key;
    QVERIFY(Registry().OpenKey(kSettingsKey, platform::RegAccess::kWrite, &key).ok());
    (void)key.DeleteValue("HttpData");
    QVERIFY(key.SetString("BlockNewUser", "1").ok());
    int restarts = 0;
    COptions options(Registry(), [&restarts] { ++restarts; });
    QCOMPARE(options.windowTitle(), QString("Options"));
    QVERIFY(options.blockNewUser()->isChecked());
    for (int i = 0; i < 3; ++i) QVERIFY(!options.mode(i)->isChecked());
    // The extensions button is enabled with no mode and with mode 1, and disabled with mode 2.
    QVERIFY(options.extensionsButton()->isEnabled());
    options.mode(2)->setChecked(true);
    QVERIFY(!options.extensionsButton()->isEnabled());
    options.mode(1)->setChecked(true);
    QVERIFY(options.extensionsButton()->isEnabled());
    options.blockNoConnection()->setChecked(true);
    options.accept();
    // Accepting calls the restart callback exactly once.
    QCOMPARE(restarts, 1);
    ServiceOptions o = ReadServiceOptions(Registry());
    // Ticking mode button 1 is expected to store HttpData 2.
    QCOMPARE(o.http_data, 2);
    QVERIFY(o.block_new_user);
    QVERIFY(!o.block_service_fail);
    QVERIFY(o.block_no_connection);
  }

  void extensionsDialogAddsDeletesAndSaves() {
    WriteExtensions(Registry(), 1, {".htm", ".html", ".php"});
    CKestrelGenOptHttpData dialog(Registry(), 1);
    QCOMPARE(dialog.windowTitle(), QString("File extensions list"));
    QCOMPARE(dialog.list()->count(), 3);
    QString shown;
    AnswerNextMessageBox(&shown);
    // An empty entry is refused first, then the duplicate .php; after that, deleting row 1 removes
    // .html.
    dialog.addButton()->click();
    QCOMPARE(shown, QString("Enter file extension!"));
    dialog.extensionEdit()->setText(".php");
    shown.clear();
    AnswerNextMessageBox(&shown);
    dialog.addButton()->click();
    QCOMPARE(shown, QString("This file extension already exist!"));
    dialog.list()->setCurrentRow(1);
    dialog.deleteButton()->click();
    dialog.accept();
    QCOMPARE(ReadExtensions(Registry(), 1), (std::vector<std::string>{".htm", ".php"}));
  }

  void usageChartsHaveEveryDayAndMonthAndTheAllowance() {
    uint32_t id = AddProgram("/usr/bin/charted", 0, 0, 1);  // 250 MB a month
    // This row has no current_time, so it counts as today and as this month, in the last bar of
    // each chart.
    Run("INSERT INTO traffic_use (user_id, period, data, senddata) VALUES (" + std::to_string(id) +
        ", 0, 12.5, 1.5)");
    CUsageChartView view(&db_, id, "charted");
    QCOMPARE(view.windowTitle(), QString("Usage of charted"));
    QCOMPARE(view.tabs()->count(), 2);
    for (int tab = 0; tab < 2; ++tab) {
      QChart* traffic = view.chart(tab, 0);
      QVERIFY(traffic != nullptr);
      auto* bars = qobject_cast<QBarSeries*>(traffic->series().at(0));
      QVERIFY(bars != nullptr);
      // The days chart has 31 bars, with today at index 30; the months chart has 12, with this
      // month at index 11.
      QCOMPARE(bars->barSets().at(0)->count(), tab == 0 ? 31 : 12);
      QCOMPARE(bars->barSets().at(0)->at(tab == 0 ? 30 : 11), 12.5);
      // The month allowance is drawn on the months' chart only.
      QCOMPARE(traffic->series().size(), tab == 0 ? 1 : 2);
      QVERIFY(view.chart(tab, 1) != nullptr);
    }
    auto* line = qobject_cast<QLineSeries*>(view.chart(1, 0)->series().at(1));
    QVERIFY(line != nullptr);
    // The allowance line sits at the program's traffic limit of 250.
    QCOMPARE(line->at(0).y(), 250.0);
  }
};

}  // namespace kestrel::console

QTEST_MAIN(kestrel::console::LimitsDialogsTest)
#include "limits_dialogs_test.moc"
