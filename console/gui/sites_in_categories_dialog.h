// CSiteInCat: "Sites in Categories", the sites of the category table in two
// lists, "Categorised sites" and "Sites without category", with commands to
// add a site, delete one, set its category (picked in CSelCat) and open it
// in the browser. OK ends with a restart of the service, done by the
// window.
#pragma once

#include <QDialog>
#include <vector>

#include "console/core/resource_edits.h"
#include "database/console_db.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrel::console {

// CSelCat: the category picker.
class CSelCat : public QDialog {
  Q_OBJECT

 public:
  CSelCat(db::ConsoleDb* db, QWidget* parent = nullptr);
  QComboBox* choices() const { return combo_; }
  // The chosen category's number, 0 when there is none.
  uint32_t chosen() const;

 private:
  std::vector<ResourceItem> items_;
  QComboBox* combo_;
};

class CSiteInCat : public QDialog {
  Q_OBJECT

 public:
  CSiteInCat(db::ConsoleDb* db, QWidget* parent = nullptr);
  QTreeWidget* categorised() const { return categorised_; }
  QTreeWidget* uncategorised() const { return uncategorised_; }

 public slots:
  void Refill();
  void AddSite();
  void DeleteSite();
  void SetCategory();
  void OpenSite();

 private:
  // The selected row of whichever list has the focus, or null.
  QTreeWidgetItem* Selected() const;

  db::ConsoleDb* db_;
  SiteOrder order_ = SiteOrder::kSite;
  QTreeWidget* categorised_;
  QTreeWidget* uncategorised_;
};

}  // namespace kestrel::console
