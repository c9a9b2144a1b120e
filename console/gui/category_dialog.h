// CCatDlg: an administrator's category, its name and its list of up to 500
// sites (name and address). OK stores both; the window then restarts the
// service, which reads categories only when it starts.
#pragma once

#include <QDialog>

#include "database/console_db.h"

class QLineEdit;
class QTreeWidget;
class QPushButton;

namespace kestrel::console {

class CCatDlg : public QDialog {
  Q_OBJECT

 public:
  CCatDlg(db::ConsoleDb* db, uint32_t cat_id, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* siteEdit() const { return site_; }
  QLineEdit* addressEdit() const { return address_; }
  QTreeWidget* siteList() const { return list_; }

 public slots:
  void accept() override;
  // "Add site": the name and address fields as a new row.
  void AddSite();
  // "Delete": the selected row.
  void DeleteSite();

 private:
  db::ConsoleDb* db_;
  uint32_t id_;
  QLineEdit* name_;
  QLineEdit* site_;
  QLineEdit* address_;
  QTreeWidget* list_;
  QPushButton* add_ = nullptr;
};

}  // namespace kestrel::console
