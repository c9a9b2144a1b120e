/*
 * Builds the sign-in password dialog with a masked field. accept lets the dialog close only when
 * PasswordLongEnough approves the text. password() and clear() give callers the typed text and a
 * way to empty the field.
 */
#include "console/gui/password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "console/core/sign_in.h"
#include "console/gui/message_texts.h"

namespace kestrel::console {

CPass::CPass(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Password"));
  setObjectName("CPass");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Enter the administrator's password:"), this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("password");
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(260);
  layout->addWidget(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPass::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CPass::reject);
  layout->addWidget(buttons);
}

QString CPass::password() const { return edit_->text(); }

void CPass::clear() { edit_->clear(); }

void CPass::accept() {
  // On refusal, the typed text is kept, the dialog stays open and focus returns to the field.
  if (!PasswordLongEnough(edit_->text().toStdString())) {
    QMessageBox::warning(this, CaptionText(), MessageText(Msg::kPasswordTooShort));
    edit_->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace kestrel::console
