/*
 * Edits one subnet's address and mask. The constructor loads them for a nonzero id, and accept
 * saves through SaveSubnet, closing only when it returns no refusal.
 */
#include "console/gui/subnet_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "console/core/resource_edits.h"
#include "console/gui/ipv4_edit.h"
#include "console/gui/message_texts.h"

namespace kestrel::console {

CNetAddrDlg::CNetAddrDlg(db::ConsoleDb* db, uint32_t id, QWidget* parent)
    : QDialog(parent), db_(db), id_(id) {
  setObjectName("CNetAddrDlg");
  // id 0 adds a subnet; any other id is an existing subnet's key, kept in id_ for the save.
  setWindowTitle(id == 0 ? tr("Add new subnet") : tr("Subnet properties"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      id == 0 ? tr("Add subnetwork address and subnet mask") : tr("Subnetwork address and mask"),
      this));
  auto* form = new QFormLayout;
  address_ = NewIpv4Edit(this);
  address_->setObjectName("address");
  mask_ = NewIpv4Edit(this);
  mask_->setObjectName("mask");
  form->addRow(tr("Address"), address_);
  form->addRow(tr("Mask"), mask_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNetAddrDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNetAddrDlg::reject);
  layout->addWidget(buttons);
  std::string a, m;
  // When ReadSubnet returns false both fields stay empty, so OK stops at the address check until
  // one is typed.
  if (id != 0 && db_ != nullptr && ReadSubnet(db_, id, &a, &m)) {
    address_->setText(QString::fromStdString(a));
    mask_->setText(QString::fromStdString(m));
  }
}

void CNetAddrDlg::accept() {
  // An incomplete field is no address: the dialog waits for a whole one.
  if (!address_->hasAcceptableInput()) {
    address_->setFocus();
    return;
  }
  if (!mask_->hasAcceptableInput()) {
    mask_->setFocus();
    return;
  }
  // SaveSubnet receives the texts as typed; a refusal is shown and the dialog stays open with the
  // fields unchanged.
  if (std::optional<Msg> refused = SaveSubnet(db_, id_, address_->text().toStdString(),
                                              mask_->text().toStdString(), &stored_)) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  QDialog::accept();
}

}  // namespace kestrel::console
