// The list of the "My Computer" tab: the computer as a whole, one row per
// group with its key in Qt::UserRole. A row dragged onto an access rule
// makes the rule apply to the group.
#pragma once

#include <QTreeWidget>

namespace kestrel::console {

class CComputerList final : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

}  // namespace kestrel::console
