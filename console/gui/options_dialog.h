// COptions, the dialog "Options" (Service / Options): the three blocking
// switches and the mode of the sites journal, stored in the service's
// settings key. "Extensions" opens the file extension list of the chosen
// mode. OK writes the values and restarts the service, which reads them only
// when it starts.
#pragma once

#include <QDialog>
#include <functional>

#include "console/core/options.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace kestrel::console {

class COptions final : public QDialog {
  Q_OBJECT

 public:
  COptions(platform::Registry registry, std::function<void()> restart, QWidget* parent = nullptr);
  QCheckBox* blockNewUser() const { return block_[0]; }
  QCheckBox* blockServiceFail() const { return block_[1]; }
  QCheckBox* blockNoConnection() const { return block_[2]; }
  // Mode 1 to 3: "HttpData" minus 1.
  QRadioButton* mode(int index) const { return modes_[index]; }
  QPushButton* extensionsButton() const { return extensions_; }
  // The options as the controls hold them.
  ServiceOptions Options() const;

 public slots:
  void accept() override;
  void ShowExtensions();

 private:
  void EnableExtensions();

  platform::Registry registry_;
  std::function<void()> restart_;
  QCheckBox* block_[3] = {};
  QRadioButton* modes_[3] = {};
  QPushButton* extensions_;
};

}  // namespace kestrel::console
