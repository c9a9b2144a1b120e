/*
 * Builds the options dialog and moves values between its controls and the service settings. The
 * constructor creates three check boxes and three exclusive radio buttons, then loads them from
 * ReadServiceOptions. Options reads the controls back, and accept writes them with
 * WriteServiceOptions before calling the restart callback. The radio button at index i stands for
 * http_data value i + 1. EnableExtensions keeps the Extensions button usable in every mode but the
 * third.
 */
#include "console/gui/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/gui/extensions_dialog.h"

namespace kestrel::console {

COptions::COptions(platform::Registry registry, std::function<void()> restart, QWidget* parent)
    : QDialog(parent), registry_(std::move(registry)), restart_(std::move(restart)) {
  setObjectName("COptions");
  setWindowTitle(tr("Options"));
  auto* layout = new QVBoxLayout(this);
  auto* block = new QGroupBox(tr("Block access, if:"), this);
  auto* block_layout = new QVBoxLayout(block);
  const QString checks[3] = {tr("New program found, for this program."),
                             tr("Errors in system module, for all."),
                             tr("No connection to URL server, for all.")};
  const char* check_names[3] = {"blockNewUser", "blockServiceFail", "blockNoConnection"};
  for (int i = 0; i < 3; ++i) {
    block_[i] = new QCheckBox(checks[i], block);
    block_[i]->setObjectName(check_names[i]);
    block_layout->addWidget(block_[i]);
  }
  layout->addWidget(block);

  auto* logging = new QGroupBox(tr("Mode of sites logging"), this);
  auto* logging_layout = new QVBoxLayout(logging);
  const QString radios[3] = {tr("Log sites and pages with selected extensions."),
                             tr("Log sites and pages except selected extensions."),
                             tr("Log all data (recomended only for testing).")};
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(radios[i], logging);
    modes_[i]->setObjectName(QString("mode%1").arg(i + 1));
    // The group id equals the zero-based index. toggled fires for the button turning on and for
    // the one turning off, so the Extensions button follows every change.
    group->addButton(modes_[i], i);
    logging_layout->addWidget(modes_[i]);
    connect(modes_[i], &QRadioButton::toggled, this, &COptions::EnableExtensions);
  }
  extensions_ = new QPushButton(tr("Extensions"), logging);
  extensions_->setObjectName("extensions");
  connect(extensions_, &QPushButton::clicked, this, &COptions::ShowExtensions);
  logging_layout->addWidget(extensions_, 0, Qt::AlignLeft);
  layout->addWidget(logging);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptions::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COptions::reject);
  layout->addWidget(buttons);

  ServiceOptions o = ReadServiceOptions(registry_);
  block_[0]->setChecked(o.block_new_user);
  block_[1]->setChecked(o.block_service_fail);
  block_[2]->setChecked(o.block_no_connection);
  // A stored mode outside 1 to 3 checks no button. For example, http_data 0 leaves all three
  // clear, and Options then keeps the http_data of a default ServiceOptions.
  if (o.http_data >= 1 && o.http_data <= 3) modes_[o.http_data - 1]->setChecked(true);
  // If no mode was set, no toggled signal fired, so the button's state is set here explicitly.
  EnableExtensions();
}

void COptions::EnableExtensions() { extensions_->setEnabled(!modes_[2]->isChecked()); }

ServiceOptions COptions::Options() const {
  ServiceOptions o;
  o.block_new_user = block_[0]->isChecked();
  o.block_service_fail = block_[1]->isChecked();
  o.block_no_connection = block_[2]->isChecked();
  for (int i = 0; i < 3; ++i) {
    // The group is exclusive, so at most one button sets the value.
    if (modes_[i]->isChecked()) o.http_data = i + 1;
  }
  return o;
}

void COptions::ShowExtensions() {
  // Mode 1 edits extension list 1 and mode 2 edits list 2. The third mode logs everything, has no
  // list, and disables the button.
  int list = 0;
  if (modes_[0]->isChecked()) list = 1;
  if (modes_[1]->isChecked()) list = 2;
  // No mode chosen yet: no list to edit.
  if (list == 0) return;
  CKestrelGenOptHttpData dialog(registry_, list, this);
  dialog.exec();
}

void COptions::accept() {
  // The values are written before the dialog closes and before the restart, so the restarted
  // service starts with the new settings.
  WriteServiceOptions(registry_, Options());
  QDialog::accept();
  // With an empty callback, OK only saves.
  if (restart_) restart_();
}

}  // namespace kestrel::console
