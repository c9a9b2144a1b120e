// CPass: the password dialog of sign-in. One password field, OK and Cancel.
// OK accepts only a password of at least eight characters; a shorter one
// shows the length message and leaves the dialog open.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace kestrel::console {

class CPass final : public QDialog {
  Q_OBJECT

 public:
  explicit CPass(QWidget* parent = nullptr);
  QString password() const;
  void clear();

 public slots:
  void accept() override;

 private:
  QLineEdit* edit_;
};

}  // namespace kestrel::console
