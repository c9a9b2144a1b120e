// CKestrelGenOptHttpData, the dialog "File extensions list": the extensions
// of one list ("HttpPages" or "HttpPics"), added and deleted in a list box
// and written back on OK as values "1", "2", ..., at most 49.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "console/core/options.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestrel::console {

class CKestrelGenOptHttpData final : public QDialog {
  Q_OBJECT

 public:
  // list: 1 "HttpPages", 2 "HttpPics".
  CKestrelGenOptHttpData(platform::Registry registry, int list, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  QLineEdit* extensionEdit() const { return edit_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* deleteButton() const { return delete_; }

 public slots:
  void Add();
  void Delete();
  void accept() override;

 private:
  platform::Registry registry_;
  int list_number_;
  std::vector<std::string> entries_;
  QListWidget* list_;
  QLineEdit* edit_;
  QPushButton* add_;
  QPushButton* delete_;
};

}  // namespace kestrel::console
