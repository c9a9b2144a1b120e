/*
 * Builds the resource tree: a root with branch items per resource kind, each tagged with its kind
 * and a branch flag, and leaves tagged with a kind and a database key. Refill rebuilds every leaf
 * from one ReadResourceTree call. The Add, Properties and Delete commands read the current item's
 * kind and key and either open the matching dialog through OpenDialog or delete through
 * DeleteResource, then refill and emit ResourcesChanged. Drags carry the keys of leaves of one
 * kind.
 */
#include "console/gui/view_tree.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

#include "console/core/resource_edits.h"
#include "console/gui/category_dialog.h"
#include "console/gui/message_texts.h"
#include "console/gui/name_dialog.h"
#include "console/gui/protocol_dialog.h"
#include "console/gui/rule_drag_data.h"
#include "console/gui/site_dialog.h"
#include "console/gui/subnet_dialog.h"
#include "console/gui/time_dialog.h"

namespace kestrel::console {
namespace {

// Branch items carry a kind but no key, and that kind decides which dialog Add opens when the
// branch is current.
QTreeWidgetItem* NewBranch(QTreeWidgetItem* parent, const QString& text, ResourceKind kind,
                           QIcon icon) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, text);
  item->setIcon(0, icon);
  item->setData(0, CViewTree::kKindRole, static_cast<int>(kind));
  item->setData(0, CViewTree::kBranchRole, true);
  return item;
}

}  // namespace

CViewTree::CViewTree(db::ConsoleDb* db, QWidget* parent) : QTreeWidget(parent), db_(db) {
  setObjectName("CViewTree");
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setDragEnabled(true);
  QStyle* st = style();
  QIcon folder = st->standardIcon(QStyle::SP_DirIcon);
  root_ = new QTreeWidgetItem(this);
  root_->setText(0, tr("Internet"));
  root_->setIcon(0, st->standardIcon(QStyle::SP_DriveNetIcon));
  // Returns a reference into branches_, indexed by the kind's integer value, so each assignment
  // stores the branch for later lookup by Branch.
  auto at = [this](ResourceKind k) -> QTreeWidgetItem*& { return branches_[static_cast<int>(k)]; };
  at(ResourceKind::kCategory) = NewBranch(root_, tr("Categories"), ResourceKind::kCategory, folder);
  at(ResourceKind::kDomain) = NewBranch(root_, tr("Domain names"), ResourceKind::kDomain, folder);
  // The Internet sites parent is tagged kUserSite but is not stored in branches_. Add on it opens
  // the user-defined site dialog, and Refill never fills it, so its two sub-branches survive.
  auto* sites = NewBranch(root_, tr("Internet sites"), ResourceKind::kUserSite, folder);
  at(ResourceKind::kDetectedSite) =
      NewBranch(sites, tr("Detected sites"), ResourceKind::kDetectedSite, folder);
  at(ResourceKind::kUserSite) =
      NewBranch(sites, tr("User defined sites"), ResourceKind::kUserSite, folder);
  at(ResourceKind::kSubnet) = NewBranch(root_, tr("Subnets"), ResourceKind::kSubnet, folder);
  at(ResourceKind::kProtocol) = NewBranch(root_, tr("Protocols"), ResourceKind::kProtocol, folder);
  at(ResourceKind::kWord) = NewBranch(root_, tr("URL parts"), ResourceKind::kWord, folder);
  at(ResourceKind::kTime) = NewBranch(root_, tr("Time of access"), ResourceKind::kTime, folder);
  root_->setExpanded(true);
  sites->setExpanded(true);

  auto* add = new QAction(st->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Add object"), this);
  add->setObjectName("addObject");
  connect(add, &QAction::triggered, this, &CViewTree::AddObject);
  auto* properties =
      new QAction(st->standardIcon(QStyle::SP_FileDialogDetailedView), tr("Properties"), this);
  properties->setObjectName("objectProperties");
  connect(properties, &QAction::triggered, this, &CViewTree::ShowProperties);
  auto* del = new QAction(st->standardIcon(QStyle::SP_TrashIcon), tr("Delete selected"), this);
  del->setObjectName("deleteObject");
  connect(del, &QAction::triggered, this, &CViewTree::DeleteSelected);
  addActions({add, properties, del});
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this, add, properties, del](const QPoint& pos) {
            QMenu menu(this);
            menu.addAction(add);
            menu.addAction(properties);
            menu.addAction(del);
            menu.exec(viewport()->mapToGlobal(pos));
          });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Only leaves open their properties on a double click; the root and branches do not call
    // ShowProperties.
    if (!item->data(0, kBranchRole).toBool() && item != root_) ShowProperties();
  });
}

QTreeWidgetItem* CViewTree::Branch(ResourceKind kind) const {
  return branches_[static_cast<int>(kind)];
}

void CViewTree::Fill(QTreeWidgetItem* branch, const std::vector<ResourceItem>& items,
                     ResourceKind kind) {
  // Only the leaves are deleted; the branch item itself stays, so its expanded state and its place
  // in the tree survive the refill.
  qDeleteAll(branch->takeChildren());
  QList<QTreeWidgetItem*> children;
  children.reserve(static_cast<qsizetype>(items.size()));
  for (const ResourceItem& r : items) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(r.text));
    item->setData(0, kKeyRole, r.key);
    item->setData(0, kKindRole, static_cast<int>(kind));
    children.append(item);
  }
  branch->addChildren(children);
}

void CViewTree::Refill() {
  if (db_ == nullptr || !db_->connected()) return;
  ResourceTreeData t = ReadResourceTree(db_);
  // Updates are off while all eight branches are rebuilt, so the tree repaints once rather than
  // after each fill.
  setUpdatesEnabled(false);
  Fill(Branch(ResourceKind::kCategory), t.categories, ResourceKind::kCategory);
  Fill(Branch(ResourceKind::kDomain), t.domains, ResourceKind::kDomain);
  Fill(Branch(ResourceKind::kDetectedSite), t.detected_sites, ResourceKind::kDetectedSite);
  Fill(Branch(ResourceKind::kUserSite), t.user_sites, ResourceKind::kUserSite);
  Fill(Branch(ResourceKind::kSubnet), t.subnets, ResourceKind::kSubnet);
  Fill(Branch(ResourceKind::kProtocol), t.protocols, ResourceKind::kProtocol);
  Fill(Branch(ResourceKind::kWord), t.words, ResourceKind::kWord);
  Fill(Branch(ResourceKind::kTime), t.times, ResourceKind::kTime);
  setUpdatesEnabled(true);
  detected_stopped_ = t.detected_stopped;
}

bool CViewTree::OpenDialog(ResourceKind kind, uint32_t key) {
  switch (kind) {
    case ResourceKind::kCategory: {
      // Categories and protocols ask for a restart on OK; the other kinds only report OK or
      // Cancel.
      CCatDlg d(db_, key, this);
      if (d.exec() != QDialog::Accepted) return false;
      emit RestartNeeded();
      return true;
    }
    case ResourceKind::kDomain:
      return CNameDlg(CNameDlg::Kind::kDomain, db_, key, this).exec() == QDialog::Accepted;
    case ResourceKind::kWord:
      return CNameDlg(CNameDlg::Kind::kWord, db_, key, this).exec() == QDialog::Accepted;
    case ResourceKind::kUserSite:
      return CHostsDlg(db_, key, false, this).exec() == QDialog::Accepted;
    // With key 0 (Add under Detected sites), the third argument is false, the same as a new
    // user-defined site.
    case ResourceKind::kDetectedSite:
      // A detected site becomes a user-defined site with its addresses.
      return CHostsDlg(db_, key, key != 0, this).exec() == QDialog::Accepted;
    case ResourceKind::kSubnet:
      return CNetAddrDlg(db_, key, this).exec() == QDialog::Accepted;
    case ResourceKind::kProtocol: {
      CProtoDlg d(db_, key, this);
      if (d.exec() != QDialog::Accepted) return false;
      emit RestartNeeded();
      return true;
    }
    case ResourceKind::kTime:
      return CTimeDlg(db_, key, this).exec() == QDialog::Accepted;
  }
  // Reached for a kind value outside the cases above, in which case no dialog opens.
  return false;
}

void CViewTree::AddObject() {
  // The current item may be a branch or a leaf, and on a leaf the new object gets that leaf's
  // kind.
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr || item == root_) return;
  auto kind = static_cast<ResourceKind>(item->data(0, kKindRole).toInt());
  // Key 0 makes each dialog add a new object, and on Cancel the tree is left as it was.
  if (OpenDialog(kind, 0)) {
    Refill();
    emit ResourcesChanged();
  }
}

void CViewTree::ShowProperties() {
  QTreeWidgetItem* item = currentItem();
  // Root and branch items have no key, so there is nothing to show.
  if (item == nullptr || item == root_ || item->data(0, kBranchRole).toBool()) return;
  auto kind = static_cast<ResourceKind>(item->data(0, kKindRole).toInt());
  if (OpenDialog(kind, item->data(0, kKeyRole).toUInt())) {
    Refill();
    emit ResourcesChanged();
  }
}

void CViewTree::DeleteSelected() {
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr || item == root_ || item->data(0, kBranchRole).toBool()) return;
  auto kind = static_cast<ResourceKind>(item->data(0, kKindRole).toInt());
  // Detected sites cannot be deleted from the tree; the command returns without asking.
  if (kind == ResourceKind::kDetectedSite) return;
  if (QMessageBox::question(this, CaptionText(), MessageText(Msg::kConfirmDeleteObject),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // The deletion is by kind and key. Refill then drops the leaf, and the branch is expanded again
  // so the remaining items stay visible.
  DeleteResource(db_, kind, item->data(0, kKeyRole).toUInt());
  Refill();
  Branch(kind)->setExpanded(true);
  emit ResourcesChanged();
}

QStringList CViewTree::mimeTypes() const { return {kRuleItemsMimeType}; }

QMimeData* CViewTree::mimeData(const QList<QTreeWidgetItem*>& items) const {
  DraggedItems dragged;
  dragged.objects = false;
  bool kind_known = false;
  for (const QTreeWidgetItem* item : items) {
    // The root and branch items are skipped, so selecting a branch along with leaves drags only
    // the leaves.
    if (item == root_ || item->data(0, kBranchRole).toBool()) continue;
    auto kind = static_cast<ResourceKind>(item->data(0, kKindRole).toInt());
    // One kind per drag: the first item's.
    if (kind_known && kind != dragged.resource_kind) continue;
    // For example, two domains listed before a subnet give a drag of the two domain keys with the
    // domain kind, and the subnet is left out.
    dragged.resource_kind = kind;
    kind_known = true;
    dragged.ids.push_back(item->data(0, kKeyRole).toUInt());
  }
  return EncodeDraggedItems(dragged);
}

}  // namespace kestrel::console
