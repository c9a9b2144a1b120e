// CHostsDlg: a user-defined site with its list of IPv4 addresses, filled by
// name resolution or by hand. For a site the service detected it opens with
// the addresses the service recorded and stores a new user-defined site.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "database/console_db.h"

class QLineEdit;
class QListWidget;

namespace kestrel::console {

class CHostsDlg : public QDialog {
  Q_OBJECT

 public:
  // id 0 adds; detected: id is a detected site's key, whose name and
  // addresses fill a new user-defined site.
  CHostsDlg(db::ConsoleDb* db, uint32_t id, bool detected, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* addressEdit() const { return address_; }
  const std::vector<std::string>& addresses() const { return addresses_; }

 public slots:
  void accept() override;
  // "Get IP addresses through DNS".
  void Resolve();
  // "Enter IP address manually": the address field's text.
  void AddManual();

 private:
  void ShowAddresses();

  db::ConsoleDb* db_;
  uint32_t id_;
  uint32_t stored_ = 0;
  std::vector<std::string> addresses_;
  QLineEdit* name_;
  QLineEdit* address_;
  QListWidget* list_;
};

}  // namespace kestrel::console
