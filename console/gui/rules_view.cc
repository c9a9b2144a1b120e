/*
 * Shows the rule list as a QTreeWidget and turns menu commands and drops into calls on
 * RulesEditor, which holds the rules and does the database work. Each command slot reads the
 * selected row, passes it to the editor, and then calls Refill with the row that should be
 * selected afterwards. Refill reloads the editor's rows and rebuilds every item, so the widget
 * keeps no state of its own beyond the highlighted drop row. Drags are decoded from the console's
 * MIME type on entry, on each move and on the drop, and are always accepted as copies.
 */
#include "console/gui/rules_view.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "console/gui/rule_drag_data.h"
#include "console/gui/rule_properties_dialog.h"

namespace kestrel::console {
namespace {

// A round mark: green with a tick for a granting rule, red with a bar for a
// denying one, grey with a gap for a disabled one.
QIcon PaintImage(RuleImage image) {
  constexpr int kSize = 16;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill[] = {QColor(0x2e, 0x9d, 0x3c), QColor(0xcc, 0x2b, 0x2b),
                         QColor(0x9a, 0x9a, 0x9a)};
  // The colour is picked by the enum's value, so the order of fill must follow RuleImage: grant,
  // deny, disabled.
  p.setBrush(fill[static_cast<int>(image)]);
  p.setPen(QPen(fill[static_cast<int>(image)].darker(140), 1));
  // Inset by 1.5 pixels so that the antialiased outline stays inside the 16-pixel square.
  p.drawEllipse(QRectF(1.5, 1.5, kSize - 3, kSize - 3));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (image) {
    case RuleImage::kGrant:
      p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
      break;
    case RuleImage::kDeny:
      p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      break;
    case RuleImage::kDisabled:
      p.drawLine(QPointF(4.5, 8), QPointF(6.5, 8));
      p.drawLine(QPointF(9.5, 8), QPointF(11.5, 8));
      break;
  }
  return QIcon(pixmap);
}

// A drop always copies: a move would let the source view take the dragged
// rows out of its list.
void AcceptAsCopy(QDropEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace

CViewRulesListCtrl::CViewRulesListCtrl(db::ConsoleDb* db, ConsoleUi* ui, ServiceConnection* service,
                                       QWidget* parent)
    : QTreeWidget(parent), db_(db), editor_(std::make_unique<RulesEditor>(db, ui, service)) {
  setObjectName("CViewRulesListCtrl");
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHeaderLabels({tr("Rule"), tr("Programs"), tr("Internet objects")});
  header()->setStretchLastSection(true);
  setColumnWidth(0, 70);
  setColumnWidth(1, 260);
  // Drops are enabled on the viewport too, where the view's item area receives them; DropOnly
  // keeps rows from being dragged out of this list.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);

  QStyle* st = style();
  AddCommand(kGrant, tr("Grant access"), Image(RuleImage::kGrant), &CViewRulesListCtrl::Grant);
  AddCommand(kDeny, tr("Deny access"), Image(RuleImage::kDeny), &CViewRulesListCtrl::Deny);
  AddCommand(kEnable, tr("Enable rule"), st->standardIcon(QStyle::SP_MediaPlay),
             &CViewRulesListCtrl::Enable);
  AddCommand(kDisable, tr("Disable rule"), Image(RuleImage::kDisabled),
             &CViewRulesListCtrl::Disable);
  AddCommand(kCreate, tr("Create new"), st->standardIcon(QStyle::SP_FileDialogNewFolder),
             &CViewRulesListCtrl::Create);
  AddCommand(kDelete, tr("Delete selected"), st->standardIcon(QStyle::SP_TrashIcon),
             &CViewRulesListCtrl::Delete);
  AddCommand(kMoveUp, tr("Move up"), st->standardIcon(QStyle::SP_ArrowUp),
             &CViewRulesListCtrl::MoveUp);
  AddCommand(kMoveDown, tr("Move down"), st->standardIcon(QStyle::SP_ArrowDown),
             &CViewRulesListCtrl::MoveDown);
  AddCommand(kProperties, tr("Properties"), st->standardIcon(QStyle::SP_FileDialogDetailedView),
             &CViewRulesListCtrl::ShowProperties);

  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    menu.setObjectName("rulesContextMenu");
    // The menu is built from commands_ on each request, in the order AddCommand was called above,
    // so the separators at 4, 6 and 8 fall before Create, Move up and Properties.
    for (int i = 0; i < commands_.size(); ++i) {
      // Type, state, list, order, properties.
      if (i == 4 || i == 6 || i == 8) menu.addSeparator();
      menu.addAction(commands_[i]);
    }
    menu.exec(viewport()->mapToGlobal(pos));
  });
  // A double-click runs the same path as the Properties command.
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { ShowProperties(); });
}

CViewRulesListCtrl::~CViewRulesListCtrl() = default;

QAction* CViewRulesListCtrl::AddCommand(Command command, const QString& text, QIcon icon,
                                        void (CViewRulesListCtrl::*slot)()) {
  auto* a = new QAction(icon, text, this);
  // The command number stored in the action's data is how action() finds it later; the object name
  // becomes, for Create, "rule32789".
  a->setData(static_cast<int>(command));
  a->setObjectName(QString("rule%1").arg(static_cast<int>(command)));
  connect(a, &QAction::triggered, this, slot);
  commands_.append(a);
  return a;
}

QAction* CViewRulesListCtrl::action(Command command) const {
  for (QAction* a : commands_) {
    if (a->data().toInt() == command) return a;
  }
  // Null for a number that was never added through AddCommand.
  return nullptr;
}

QIcon CViewRulesListCtrl::Image(RuleImage image) {
  // The three icons are painted once, on first use, and shared by every row afterwards.
  static const QIcon kImages[] = {PaintImage(RuleImage::kGrant), PaintImage(RuleImage::kDeny),
                                  PaintImage(RuleImage::kDisabled)};
  return kImages[static_cast<int>(image)];
}

int CViewRulesListCtrl::selectedRow() const {
  QList<QTreeWidgetItem*> items = selectedItems();
  // In single selection mode there is at most one selected item; its top-level index is the row.
  if (items.isEmpty()) return -1;
  return indexOfTopLevelItem(items.front());
}

void CViewRulesListCtrl::Refill(int row) {
  // Without a connected database the list keeps whatever it shows.
  if (db_ == nullptr || !db_->connected()) return;
  editor_->Refill();
  // clear() deletes every item, so the highlighted drop row is forgotten along with them.
  drop_row_ = -1;
  clear();
  QList<QTreeWidgetItem*> items;
  for (const RuleRow& r : editor_->rows()) {
    auto* item = new QTreeWidgetItem;
    item->setIcon(0, Image(r.image));
    item->setData(0, Qt::UserRole, r.rule_id);
    // The two words the list writes itself are shown in the interface's
    // language; names are shown as stored.
    if (r.programs == "My computer") {
      item->setText(1, tr("My computer"));
    } else {
      item->setText(1, QString::fromStdString(r.programs));
    }
    if (r.resources == "ANY") {
      item->setText(2, tr("ANY"));
    } else {
      item->setText(2, QString::fromStdString(r.resources));
    }
    // The tooltip shows the whole resource text, which may not fit in the last column.
    item->setToolTip(2, item->text(2));
    items.append(item);
  }
  addTopLevelItems(items);
  // An out-of-range row, including -1, leaves nothing selected.
  if (row >= 0 && row < topLevelItemCount()) setCurrentItem(topLevelItem(row));
}

void CViewRulesListCtrl::Grant() {
  // -1 is passed on when nothing is selected; the same row is then selected again after the
  // reload.
  int row = selectedRow();
  editor_->Grant(row);
  Refill(row);
}

void CViewRulesListCtrl::Deny() {
  int row = selectedRow();
  editor_->Deny(row);
  Refill(row);
}

void CViewRulesListCtrl::Enable() {
  int row = selectedRow();
  editor_->Enable(row);
  Refill(row);
}

void CViewRulesListCtrl::Disable() {
  int row = selectedRow();
  editor_->Disable(row);
  Refill(row);
}

// Create returns the row of the new rule, which Refill then selects.
void CViewRulesListCtrl::Create() { Refill(editor_->Create()); }

void CViewRulesListCtrl::Delete() {
  int row = selectedRow();
  // The list is reloaded only when the editor reports a deletion; otherwise the list and its
  // selection stay as they were.
  if (editor_->Delete(row)) Refill(-1);
}

// The editor returns the row the rule ended up in, so the selection follows the moved rule.
void CViewRulesListCtrl::MoveUp() { Refill(editor_->MoveUp(selectedRow())); }

void CViewRulesListCtrl::MoveDown() { Refill(editor_->MoveDown(selectedRow())); }

void CViewRulesListCtrl::ShowProperties() {
  int row = selectedRow();
  uint32_t rule = editor_->SelectedRule(row);
  // Key 0 means there is no rule at that row, and no dialog opens.
  if (rule == 0) return;
  CRulesDlg dialog(db_, rule, this);
  // Only OK triggers a reload, since Cancel leaves the rule unchanged.
  if (dialog.exec() == QDialog::Accepted) Refill(row);
}

void CViewRulesListCtrl::Apply() { editor_->Apply(true); }

void CViewRulesListCtrl::ApplySilently() { editor_->Apply(false); }

int CViewRulesListCtrl::RowAt(const QPoint& pos) const {
  QTreeWidgetItem* item = itemAt(pos);
  // Below the last row itemAt finds nothing, which gives -1.
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

void CViewRulesListCtrl::HighlightDropRow(int row) {
  // Repeated moves over the same row cause no repainting.
  if (row == drop_row_) return;
  auto paint = [this](int r, bool on) {
    QTreeWidgetItem* item = topLevelItem(r);
    // topLevelItem returns null for -1 or any row out of range, so clearing when nothing is
    // highlighted does nothing.
    if (item == nullptr) return;
    for (int c = 0; c < columnCount(); ++c) {
      item->setBackground(c, on ? palette().brush(QPalette::Highlight) : QBrush());
      item->setForeground(c, on ? palette().brush(QPalette::HighlightedText) : QBrush());
    }
  };
  paint(drop_row_, false);
  drop_row_ = row;
  paint(drop_row_, true);
}

void CViewRulesListCtrl::dragEnterEvent(QDragEnterEvent* event) {
  // Data that is not the console's is refused on entry, so no drop is offered for it.
  if (!DecodeDraggedItems(event->mimeData())) {
    event->ignore();
    return;
  }
  AcceptAsCopy(event);
}

void CViewRulesListCtrl::dragMoveEvent(QDragMoveEvent* event) {
  if (!DecodeDraggedItems(event->mimeData())) {
    event->ignore();
    return;
  }
  // The highlight follows the pointer; empty space gives -1 and clears it.
  HighlightDropRow(RowAt(event->position().toPoint()));
  AcceptAsCopy(event);
}

void CViewRulesListCtrl::dragLeaveEvent(QDragLeaveEvent* event) {
  HighlightDropRow(-1);
  event->accept();
}

void CViewRulesListCtrl::dropEvent(QDropEvent* event) {
  // The highlight is removed first, before the drop rebuilds the list.
  HighlightDropRow(-1);
  std::optional<DraggedItems> items = DecodeDraggedItems(event->mimeData());
  if (!items) {
    event->ignore();
    return;
  }
  // row is -1 for a drop below every row; the editor decides which rule receives the items and
  // returns that rule's row for selection.
  int row = RowAt(event->position().toPoint());
  int target = items->objects ? editor_->DropObjects(row, items->object_kind, items->ids)
                              : editor_->DropResources(row, items->resource_kind, items->ids);
  Refill(target);
  AcceptAsCopy(event);
}

}  // namespace kestrel::console
