// CNetAddrDlg: a subnetwork, its address and mask in two IPv4 fields.
#pragma once

#include <QDialog>

#include "database/console_db.h"

class QLineEdit;

namespace kestrel::console {

class CNetAddrDlg : public QDialog {
  Q_OBJECT

 public:
  CNetAddrDlg(db::ConsoleDb* db, uint32_t id, QWidget* parent = nullptr);
  QLineEdit* addressEdit() const { return address_; }
  QLineEdit* maskEdit() const { return mask_; }

 public slots:
  void accept() override;

 private:
  db::ConsoleDb* db_;
  uint32_t id_;
  uint32_t stored_ = 0;
  QLineEdit* address_;
  QLineEdit* mask_;
};

}  // namespace kestrel::console
