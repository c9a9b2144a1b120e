/*
 * Builds the programs pane: a toolbar and two tabs, a table of programs backed by
 * ProgramTableModel and a tree for the computer as a whole. Refill reads the program rows in the
 * current sort and reselects the previously selected program by key. It then fills the computer
 * tab with sums of those rows, so the computer figures are only as fresh as the last refill. The
 * Properties, Access log and Usage actions act on the selected program or, from the computer tab,
 * on the computer, and pass the choice on through signals.
 */
#include "console/gui/user_object_view.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/gui/computer_list.h"
#include "console/gui/message_texts.h"
#include "console/gui/program_table_model.h"

namespace kestrel::console {

CUserObjectView::CUserObjectView(db::ConsoleDb* db, QWidget* parent) : QWidget(parent), db_(db) {
  setObjectName("CUserObjectView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("CUserViewToolBar");
  toolbar_->setIconSize(QSize(16, 16));
  QStyle* st = style();
  auto* refresh = toolbar_->addAction(st->standardIcon(QStyle::SP_BrowserReload), tr("Refresh"));
  connect(refresh, &QAction::triggered, this, &CUserObjectView::Refill);
  // Properties, Access log and Usage are owned by the pane, so the toolbar and both context menus
  // share the same action objects.
  auto* properties =
      new QAction(st->standardIcon(QStyle::SP_FileDialogDetailedView), tr("Properties"), this);
  properties->setObjectName("programProperties");
  connect(properties, &QAction::triggered, this, &CUserObjectView::ShowProperties);
  auto* log =
      new QAction(st->standardIcon(QStyle::SP_FileDialogContentsView), tr("Access log"), this);
  log->setObjectName("accessLog");
  connect(log, &QAction::triggered, this, &CUserObjectView::ShowAccessLog);
  auto* usage = new QAction(st->standardIcon(QStyle::SP_FileDialogInfoView), tr("Usage"), this);
  usage->setObjectName("usageCharts");
  connect(usage, &QAction::triggered, this, &CUserObjectView::ShowUsage);
  toolbar_->addAction(properties);
  toolbar_->addAction(log);
  toolbar_->addAction(usage);
  layout->addWidget(toolbar_);

  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  list_ = new QTableView(tabs_);
  list_->setObjectName("CViewListCtrl");
  model_ = new ProgramTableModel(list_);
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // Rows are the font's height plus 6 pixels, so a 16-pixel font gives 22-pixel rows.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setSortIndicatorShown(true);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 180);
  list_->setColumnWidth(1, 300);
  list_->setColumnWidth(2, 100);
  list_->setDragEnabled(true);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CUserObjectView::SortByColumn);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this, properties, log, usage](const QPoint& at) {
            QMenu menu(this);
            menu.addAction(properties);
            menu.addAction(log);
            menu.addAction(usage);
            menu.exec(list_->viewport()->mapToGlobal(at));
          });
  connect(list_, &QAbstractItemView::doubleClicked, this, &CUserObjectView::ShowProperties);
  tabs_->addTab(list_, tr("Internet Programs"));

  computer_ = new CComputerList(tabs_);
  computer_->setObjectName("myComputer");
  computer_->setDragEnabled(true);
  computer_->setRootIsDecorated(false);
  computer_->setHeaderLabels({tr("Name"), tr("Recieved, Mb"), tr("Sent, Mb")});
  computer_->setColumnWidth(0, 240);
  computer_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The computer's menu leaves out Properties, which does nothing on that tab.
  connect(computer_, &QWidget::customContextMenuRequested, this,
          [this, log, usage](const QPoint& at) {
            QMenu menu(this);
            menu.addAction(log);
            menu.addAction(usage);
            menu.exec(computer_->viewport()->mapToGlobal(at));
          });
  tabs_->addTab(computer_, tr("My Computer"));
  layout->addWidget(tabs_);
  // The indicator starts on the name column, ascending, which matches the initial sort_.
  list_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
}

uint32_t CUserObjectView::SelectedProgram() const {
  // selectedRows gives column-0 indexes of whole selected rows, and with single selection there is
  // at most one.
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  // The model keeps the program's key under Qt::UserRole, and a missing value converts to 0, the
  // same as no selection.
  return model_->data(rows.front(), Qt::UserRole).toUInt();
}

void CUserObjectView::Refill() {
  // Without a connected database, the list and the sums keep their old contents.
  if (db_ == nullptr || !db_->connected()) return;
  // The key is taken before SetRows so the same program can be selected again after the reload,
  // wherever the new sort places it.
  uint32_t selected = SelectedProgram();
  // The statements of all programs at once: the same rows as one find per
  // program, in a handful of round trips.
  model_->SetRows(ReadProgramListBulk(db_, sort_, Today()));
  if (selected != 0) {
    // This is a linear search by key; if the program is no longer listed, the loop reselects no
    // row.
    for (int i = 0; i < model_->rowCount(); ++i) {
      if (model_->rows()[static_cast<size_t>(i)].user_id == selected) {
        list_->selectRow(i);
        break;
      }
    }
  }
  // Every computer row shows the same sums, taken over all listed program rows.
  UsageSums sums = SumUsage(model_->rows());
  computer_->clear();
  for (const ComputerRow& c : ReadComputerRows(db_)) {
    auto* item = new QTreeWidgetItem(computer_);
    item->setText(0, tr("My computer"));
    item->setToolTip(0, QString::fromStdString(c.name));
    // The computer's group key is stored under Qt::UserRole, the same role the table model uses
    // for the program key.
    item->setData(0, Qt::UserRole, c.group_id);
    item->setText(1, QString::fromStdString(Megabytes(sums.received)));
    item->setText(2, QString::fromStdString(Megabytes(sums.sent)));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void CUserObjectView::SortByColumn(int column) {
  // The next sort depends on both the clicked column and the current sort, and an unchanged result
  // skips the refill.
  ProgramSort next = SortAfterClick(sort_, column);
  if (next != sort_) {
    sort_ = next;
    // A name sort puts the indicator on column 0 and a path sort on column 1, so kPathDescending
    // gives a descending indicator on column 1.
    bool by_name = sort_ == ProgramSort::kNameAscending || sort_ == ProgramSort::kNameDescending;
    bool ascending = sort_ == ProgramSort::kNameAscending || sort_ == ProgramSort::kPathAscending;
    list_->horizontalHeader()->setSortIndicator(
        by_name ? 0 : 1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Refill();
  } else {
    // A number column: the indicator stays where the sort is.
    bool by_name = sort_ == ProgramSort::kNameAscending || sort_ == ProgramSort::kNameDescending;
    bool ascending = sort_ == ProgramSort::kNameAscending || sort_ == ProgramSort::kPathAscending;
    // This overrides wherever the header itself moved the indicator on the click.
    list_->horizontalHeader()->setSortIndicator(
        by_name ? 0 : 1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
}

void CUserObjectView::ShowProperties() {
  // The computer itself has no properties.
  if (tabs_->currentWidget() == computer_) return;
  uint32_t id = SelectedProgram();
  // With no selected program, a message box is shown instead of a signal.
  if (id == 0) {
    QMessageBox::information(this, CaptionText(), MessageText(Msg::kSelectProgram));
    return;
  }
  emit PropertiesRequested(id);
}

void CUserObjectView::ShowAccessLog() {
  if (tabs_->currentWidget() == computer_) {
    emit AccessLogRequested(0);
    return;
  }
  uint32_t id = SelectedProgram();
  if (id == 0) {
    QMessageBox::information(this, CaptionText(), MessageText(Msg::kSelectProgram));
    return;
  }
  emit AccessLogRequested(id);
}

}  // namespace kestrel::console

namespace kestrel::console {

void CUserObjectView::ShowUsage() {
  if (tabs_->currentWidget() == computer_) {
    emit UsageRequested(0, tr("My computer"));
    return;
  }
  // The row is read directly, not through SelectedProgram, because the name is needed too. The
  // model is set on the view without a proxy, so view row i is rows()[i].
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    QMessageBox::information(this, CaptionText(), MessageText(Msg::kSelectProgram));
    return;
  }
  const ProgramRow& row = model_->rows()[static_cast<size_t>(rows.front().row())];
  emit UsageRequested(row.user_id, QString::fromStdString(row.fullname));
}

}  // namespace kestrel::console
