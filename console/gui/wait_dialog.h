// CWaitDlg: the modeless box with one line of text that the service restart
// changes step by step.
#pragma once

#include <QDialog>

class QLabel;

namespace kestrel::console {

class CWaitDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CWaitDlg(QWidget* parent = nullptr);
  // Changes the text and repaints at once (the restart blocks the event
  // loop between its steps).
  void SetText(const QString& text);
  QString text() const;

 private:
  QLabel* label_;
};

}  // namespace kestrel::console
