// CDomainDlg and CWordsDlg: the dialogs of a resource that is one name, a
// domain or a URL part. OK stores it; an empty or duplicate domain shows its
// message and the dialog stays open.
#pragma once

#include <QDialog>

#include "database/console_db.h"

class QLineEdit;

namespace kestrel::console {

class CNameDlg : public QDialog {
  Q_OBJECT

 public:
  enum class Kind { kDomain, kWord };
  // id 0 adds a new object; another id edits that one.
  CNameDlg(Kind kind, db::ConsoleDb* db, uint32_t id, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  uint32_t storedId() const { return stored_; }

 public slots:
  void accept() override;

 private:
  Kind kind_;
  db::ConsoleDb* db_;
  uint32_t id_;
  uint32_t stored_ = 0;
  QLineEdit* name_;
};

}  // namespace kestrel::console
