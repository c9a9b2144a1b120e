/*
 * The access-log dialog keeps one LogQuery and the AccessLog it last read. Every change of a date
 * picker, of the view buttons or of the sort key runs Reload, which rereads the log from the
 * database and rebuilds the list's columns and rows. Row actions index back into log_.pages or
 * log_.sites by the row's position, so they rely on the list keeping the order in which Reload
 * added the rows. Setting a category writes it through SetHostCategory, runs the restart callback
 * and reloads.
 */
#include "console/gui/access_log_view.h"

#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "console/gui/message_texts.h"
#include "console/gui/sites_in_categories_dialog.h"

namespace kestrel::console {
namespace {

LocalDate FromQDate(const QDate& d) { return {d.year(), d.month(), d.day()}; }

// Two decimals for the Kb columns; for example, 1.5 shows as 1.50.
QString Kb(double value) { return QString::number(value, 'f', 2); }

}  // namespace

CHostMonitor::CHostMonitor(db::ConsoleDb* db, uint32_t user_id, std::function<void()> restart,
                           QWidget* parent)
    : QDialog(parent), db_(db), restart_(std::move(restart)) {
  setObjectName("CHostMonitor");
  setWindowTitle(tr("Access log"));
  // Only the id is set here. The view and dates come from the widgets in Reload, and the key and
  // direction stay as LogQuery sets them until a header click.
  query_.user_id = user_id;
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  QDate today = QDate::currentDate();
  first_ = new QDateEdit(today, this);
  first_->setObjectName("firstDay");
  first_->setCalendarPopup(true);
  last_ = new QDateEdit(today, this);
  last_->setObjectName("lastDay");
  last_->setCalendarPopup(true);
  // The first day never after the last, the last never before the first.
  first_->setMaximumDate(today);
  last_->setMinimumDate(today);
  sites_ = new QRadioButton(tr("View sites only"), this);
  sites_->setObjectName("viewSitesOnly");
  pages_ = new QRadioButton(tr("View sites and pages"), this);
  pages_->setObjectName("viewSitesAndPages");
  // This is checked before toggled is connected, so the initial state triggers no extra reload.
  pages_->setChecked(true);
  top->addWidget(new QLabel(tr("From"), this));
  top->addWidget(first_);
  top->addWidget(new QLabel(tr("to"), this));
  top->addWidget(last_);
  top->addSpacing(16);
  top->addWidget(sites_);
  top->addWidget(pages_);
  top->addStretch(1);
  layout->addLayout(top);

  list_ = new QTreeWidget(this);
  list_->setObjectName("accessLogList");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  // Header clicks reach SortByColumn, which sorts by rereading the log rather than by the tree's
  // own sorting. Only Reload sets the indicator.
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Each date change moves the other picker's bound before reloading, so the first day can never
  // pass the last.
  connect(first_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    last_->setMinimumDate(d);
    Reload();
  });
  connect(last_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    first_->setMaximumDate(d);
    Reload();
  });
  // Only sites_ is connected because toggling one button of the pair also toggles the other. One
  // handler thus sees every change of view without reloading twice.
  connect(sites_, &QRadioButton::toggled, this, [this](bool) { Reload(); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, &CHostMonitor::SortByColumn);
  connect(list_, &QWidget::customContextMenuRequested, this, &CHostMonitor::ShowMenu);
  resize(900, 520);
  // The first read uses the pickers' initial dates.
  Reload();
}

void CHostMonitor::Reload() {
  query_.view = sites_->isChecked() ? LogView::kSitesOnly : LogView::kSitesAndPages;
  query_.first = FromQDate(first_->date());
  query_.last = FromQDate(last_->date());
  log_ = ReadAccessLog(db_, query_);
  bool pages = query_.view == LogView::kSitesAndPages;
  list_->clear();
  list_->setColumnCount(pages ? 7 : 6);
  if (pages) {
    list_->setHeaderLabels({tr("Host"), tr("Action"), tr("Category"), tr("Protocol"),
                            tr("Time of access"), tr("Resv, Kb"), tr("Sent, Kb")});
  } else {
    list_->setHeaderLabels({tr("Host"), tr("Hits"), tr("Category"), tr("Last time of access"),
                            tr("Resv, Kb"), tr("Sent, Kb")});
  }
  QList<QTreeWidgetItem*> items;
  const QString none = tr("None");
  // An empty category name shows as "None".
  auto name = [&none](const std::string& n) {
    return n.empty() ? none : QString::fromStdString(n);
  };
  if (pages) {
    items.reserve(static_cast<qsizetype>(log_.pages.size()));
    for (const LogPageRow& r : log_.pages) {
      // A page row without protocol text shows its port number instead.
      auto* item = new QTreeWidgetItem(
          {QString::fromStdString(r.host), QString::fromStdString(r.action), name(r.category),
           r.protocol.empty() ? QString::number(r.port) : QString::fromStdString(r.protocol),
           QString::fromStdString(r.access_time), Kb(r.kb_recv), Kb(r.kb_sent)});
      // Blocked page rows are painted red in the host column only.
      if (r.blocked == 1) item->setForeground(0, Qt::red);
      items.push_back(item);
    }
  } else {
    items.reserve(static_cast<qsizetype>(log_.sites.size()));
    for (const LogSiteRow& r : log_.sites) {
      items.push_back(new QTreeWidgetItem({QString::fromStdString(r.host), QString::number(r.hits),
                                           name(r.category), QString::fromStdString(r.last_time),
                                           Kb(r.kb_recv), Kb(r.kb_sent)}));
    }
  }
  // All items are added in one call after they are built, in the order of the log's rows.
  list_->addTopLevelItems(items);
  static constexpr int kPageWidths[] = {150, 140, 80, 70, 140, 90, 90};
  static constexpr int kSiteWidths[] = {200, 70, 100, 140, 90, 90};
  // The width tables have seven and six entries, matching the column counts set above, so
  // widths[column] stays in range.
  const int* widths = pages ? kPageWidths : kSiteWidths;
  for (int column = 0; column < list_->columnCount(); ++column) {
    list_->setColumnWidth(column, widths[column]);
  }
  // The indicator on the column of the key.
  for (int column = 0; column < list_->columnCount(); ++column) {
    // SortKeyForColumn maps the view's column to a key, and the column whose key matches gets the
    // indicator in the query's direction.
    if (SortKeyForColumn(query_.view, column) == static_cast<int>(query_.key)) {
      list_->header()->setSortIndicator(
          column, query_.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
  }
  if (log_.truncated) {
    // After the list shows, so the dialog is seen behind the message.
    QTimer::singleShot(0, this, [this] {
      QMessageBox::information(this, CaptionText(),
                               tr("Access log contains more than 10000 records. Please, set "
                                  "another smaller time period."));
    });
  }
}

void CHostMonitor::SortByColumn(int column) {
  // Compares with a copy so that a click changing neither the key nor the direction does not
  // reread the log.
  LogQuery before = query_;
  SortAfterClick(&query_, column);
  if (query_.key != before.key || query_.ascending != before.ascending) Reload();
}

QString CHostMonitor::RowUrl(int row, bool page) const {
  // A negative or out-of-range row gives an empty address, which OpenSite ignores.
  if (row < 0) return QString();
  if (query_.view == LogView::kSitesAndPages) {
    if (static_cast<size_t>(row) >= log_.pages.size()) return QString();
    const LogPageRow& r = log_.pages[static_cast<size_t>(row)];
    return "http://" + QString::fromStdString(r.host) +
           (page ? QString::fromStdString(r.action) : QString());
  }
  if (static_cast<size_t>(row) >= log_.sites.size()) return QString();
  // Site rows have no page, so the page flag has no effect in that view.
  return "http://" + QString::fromStdString(log_.sites[static_cast<size_t>(row)].host);
}

void CHostMonitor::OpenSite(int row, bool page) {
  QString url = RowUrl(row, page);
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

void CHostMonitor::SetCategory(int row) {
  if (row < 0) return;
  uint32_t host_id;
  int catid;
  std::string host;
  // host_id, catid and host come from whichever row list the current view shows.
  if (query_.view == LogView::kSitesAndPages) {
    if (static_cast<size_t>(row) >= log_.pages.size()) return;
    const LogPageRow& r = log_.pages[static_cast<size_t>(row)];
    host_id = r.host_id;
    catid = r.catid;
    host = r.host;
  } else {
    if (static_cast<size_t>(row) >= log_.sites.size()) return;
    const LogSiteRow& r = log_.sites[static_cast<size_t>(row)];
    host_id = r.host_id;
    catid = r.catid;
    host = r.host;
  }
  // A site that already has a category is left unchanged; only a site without one gets the picker.
  if (HasCategory(catid)) {
    QMessageBox::information(this, CaptionText(),
                             tr("Web site already have category! To change user's web site "
                                "categories please use 'Rules Administrator'"));
    return;
  }
  CSelCat picker(db_, this);
  // Cancel, or a chosen category of 0, stores nothing and skips the restart.
  if (picker.exec() != QDialog::Accepted || picker.chosen() == 0) return;
  SetHostCategory(db_, host_id, host, catid, static_cast<int>(picker.chosen()));
  // restart_ may be empty. The reload then lists the rows with the new category.
  if (restart_) restart_();
  Reload();
}

void CHostMonitor::ShowMenu(const QPoint& at) {
  QTreeWidgetItem* item = list_->itemAt(at);
  if (item == nullptr) return;
  // The row is the item's position among the top-level items, which is also its index in log_.
  int row = list_->indexOfTopLevelItem(item);
  QMenu menu(this);
  QAction* site = menu.addAction(tr("Open web site"));
  QAction* page = menu.addAction(tr("Open web page"));
  QAction* category = menu.addAction(tr("Set category"));
  // "Open web page" needs an action, which only page rows have.
  page->setEnabled(query_.view == LogView::kSitesAndPages);
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
  // menu.exec returns null when the menu closes without a choice, so none of the actions runs.
  if (chosen == site) OpenSite(row, false);
  if (chosen == page) OpenSite(row, true);
  if (chosen == category) SetCategory(row);
}

}  // namespace kestrel::console
