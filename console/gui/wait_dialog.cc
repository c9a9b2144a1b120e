/*
 * Builds a modeless wait box with one centred label. SetText changes that label, shows the box on
 * first use and processes pending events so the new text is drawn at once.
 */
#include "console/gui/wait_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "console/gui/message_texts.h"

namespace kestrel::console {

CWaitDlg::CWaitDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CWaitDlg");
  setWindowTitle(CaptionText());
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setMinimumWidth(320);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
}

void CWaitDlg::SetText(const QString& text) {
  label_->setText(text);
  if (!isVisible()) show();
  repaint();
  QCoreApplication::processEvents();
}

QString CWaitDlg::text() const { return label_->text(); }

}  // namespace kestrel::console
