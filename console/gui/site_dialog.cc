/*
 * Edits one site's name and IPv4 address list. The list lives in addresses_ while the dialog is
 * open and is written only on OK. The constructor loads an existing or detected site from the
 * database. Resolve and AddManual both append through AddAddress and then redraw the list from
 * addresses_, so accept hands that vector, not the list widget, to SaveSite. A refusal from
 * SaveSite keeps the dialog open.
 */
#include "console/gui/site_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "console/core/resource_edits.h"
#include "console/gui/ipv4_edit.h"
#include "console/gui/message_texts.h"

namespace kestrel::console {

CHostsDlg::CHostsDlg(db::ConsoleDb* db, uint32_t id, bool detected, QWidget* parent)
    : QDialog(parent), db_(db), id_(detected ? 0 : id) {
  setObjectName("CHostsDlg");
  bool add = id == 0;
  setWindowTitle(add ? tr("Add new site") : tr("Site properties"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(add ? tr("Enter site name") : tr("Site name"), this), 0, 0, 1, 2);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMinimumWidth(320);
  layout->addWidget(name_, 1, 0, 1, 2);
  list_ = new QListWidget(this);
  list_->setObjectName("addresses");
  layout->addWidget(list_, 2, 0, 3, 1);
  auto* resolve = new QPushButton(tr("Get IP addresses through DNS"), this);
  resolve->setObjectName("resolve");
  connect(resolve, &QPushButton::clicked, this, &CHostsDlg::Resolve);
  layout->addWidget(resolve, 2, 1);
  address_ = NewIpv4Edit(this);
  address_->setObjectName("address");
  layout->addWidget(address_, 3, 1);
  auto* manual = new QPushButton(tr("Enter IP address manually"), this);
  manual->setObjectName("manual");
  connect(manual, &QPushButton::clicked, this, &CHostsDlg::AddManual);
  layout->addWidget(manual, 4, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CHostsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CHostsDlg::reject);
  layout->addWidget(buttons, 5, 0, 1, 2);
  if (!add && db_ != nullptr) {
    name_->setText(QString::fromStdString(ReadSiteName(db_, id, detected)));
    // The last argument is 0 for a detected site and 1 for a user-defined one.
    addresses_ = ReadSiteAddresses(db_, id, detected ? 0 : 1);
    ShowAddresses();
  }
}

void CHostsDlg::ShowAddresses() {
  list_->clear();
  for (const std::string& a : addresses_) list_->addItem(QString::fromStdString(a));
}

void CHostsDlg::Resolve() {
  // The name is trimmed first, so surrounding spaces never reach the lookup; an empty result warns
  // and leaves the list as it was.
  std::vector<std::string> found = ResolveIpv4(name_->text().trimmed().toStdString());
  if (found.empty()) {
    QMessageBox::warning(this, CaptionText(), MessageText(Msg::kHostNotResolved));
    return;
  }
  for (const std::string& a : found) AddAddress(&addresses_, a);
  ShowAddresses();
}

void CHostsDlg::AddManual() {
  // A partly typed address is ignored without a message; the field is cleared only after
  // AddAddress accepts the address, so a refused one stays for correction.
  if (!address_->hasAcceptableInput()) return;
  if (std::optional<Msg> refused = AddAddress(&addresses_, address_->text().toStdString())) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  address_->clear();
  ShowAddresses();
}

void CHostsDlg::accept() {
  std::string name = name_->text().trimmed().toStdString();
  if (std::optional<Msg> refused = SaveSite(db_, id_, name, addresses_, &stored_)) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  QDialog::accept();
}

}  // namespace kestrel::console
