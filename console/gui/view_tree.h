// CViewTree: the resource tree "Internet" with its eight branches, filled
// from the database, and its commands "Add object", "Properties" and
// "Delete selected", which open the branch's dialog or delete the item from
// the database and every rule.
#pragma once

#include <QTreeWidget>

#include "console/core/resource_tree.h"
#include "database/console_db.h"

namespace kestrel::console {

class CViewTree final : public QTreeWidget {
  Q_OBJECT

 public:
  // Item data: the key and the kind.
  static constexpr int kKeyRole = Qt::UserRole;
  static constexpr int kKindRole = Qt::UserRole + 1;
  static constexpr int kBranchRole = Qt::UserRole + 2;  // true on a branch item

  CViewTree(db::ConsoleDb* db, QWidget* parent = nullptr);

  // The branch item of a kind.
  QTreeWidgetItem* Branch(ResourceKind kind) const;
  // The message shown when "Detected sites" stopped at its limit (empty
  // otherwise); the window shows it after the fill.
  bool detectedStopped() const { return detected_stopped_; }

 public slots:
  // Reads the tree again, keeping the expanded branches.
  void Refill();
  void AddObject();
  void ShowProperties();
  void DeleteSelected();

 signals:
  // After an edit that the service reads only at start.
  void RestartNeeded();
  // After any edit: the rules list shows resources by name.
  void ResourcesChanged();

 protected:
  // Resources are dragged onto access rules by kind and key; branches are
  // not dragged.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

 private:
  // Opens the dialog of kind for key (0: a new object); true on OK.
  bool OpenDialog(ResourceKind kind, uint32_t key);
  void Fill(QTreeWidgetItem* branch, const std::vector<ResourceItem>& items, ResourceKind kind);

  db::ConsoleDb* db_;
  QTreeWidgetItem* root_;
  QTreeWidgetItem* branches_[9] = {};
  bool detected_stopped_ = false;
};

}  // namespace kestrel::console
