// CProtoDlg: a protocol and its ports. OK stores both; the window then
// restarts the service, which reads protocol ports only when it starts.
#pragma once

#include <QDialog>
#include <vector>

#include "database/console_db.h"

class QLineEdit;
class QListWidget;
class QSpinBox;

namespace kestrel::console {

class CProtoDlg : public QDialog {
  Q_OBJECT

 public:
  CProtoDlg(db::ConsoleDb* db, uint32_t id, QWidget* parent = nullptr);
  QLineEdit* nameEdit() const { return name_; }
  QSpinBox* portEdit() const { return port_; }
  const std::vector<int>& ports() const { return ports_; }

 public slots:
  void accept() override;
  void AddPort();
  void DeletePort();

 private:
  void ShowPorts();

  db::ConsoleDb* db_;
  uint32_t id_;
  uint32_t stored_ = 0;
  std::vector<int> ports_;
  QLineEdit* name_;
  QSpinBox* port_;
  QListWidget* list_;
};

}  // namespace kestrel::console
