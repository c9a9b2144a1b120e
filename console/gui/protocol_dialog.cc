/*
 * Edits one protocol and its port list: a key of 0 opens an empty form for a new protocol, and any
 * other key loads the stored name and ports. The ports live in ports_, and the list widget is
 * rebuilt from it after each change, so a list row always has the same index as its port in
 * ports_. Nothing reaches the database before OK, where SaveProtocol checks and stores the name
 * and the ports together.
 */
#include "console/gui/protocol_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "console/core/resource_edits.h"
#include "console/gui/message_texts.h"

namespace kestrel::console {

CProtoDlg::CProtoDlg(db::ConsoleDb* db, uint32_t id, QWidget* parent)
    : QDialog(parent), db_(db), id_(id) {
  setObjectName("CProtoDlg");
  setWindowTitle(id == 0 ? tr("Add new protocol") : tr("Protocol properties"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(id == 0 ? tr("Enter new protocol name") : tr("Protocol name"), this),
                    0, 0, 1, 2);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMinimumWidth(300);
  layout->addWidget(name_, 1, 0, 1, 2);
  list_ = new QListWidget(this);
  list_->setObjectName("ports");
  layout->addWidget(list_, 2, 0, 3, 1);
  port_ = new QSpinBox(this);
  port_->setObjectName("port");
  // The spin box keeps entries within 1 to 65535, the range of a port number, so AddPort never
  // receives 0 or a negative value.
  port_->setRange(1, 65535);
  port_->setValue(80);
  layout->addWidget(port_, 2, 1);
  auto* add = new QPushButton(tr("Add port"), this);
  add->setObjectName("addPort");
  connect(add, &QPushButton::clicked, this, &CProtoDlg::AddPort);
  layout->addWidget(add, 3, 1);
  auto* del = new QPushButton(tr("Delete"), this);
  connect(del, &QPushButton::clicked, this, &CProtoDlg::DeletePort);
  layout->addWidget(del, 4, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CProtoDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CProtoDlg::reject);
  layout->addWidget(buttons, 5, 0, 1, 2);
  if (id != 0 && db_ != nullptr) {
    name_->setText(QString::fromStdString(ReadProtocolName(db_, id)));
    ports_ = ReadProtocolPorts(db_, id);
    ShowPorts();
  }
}

void CProtoDlg::ShowPorts() {
  list_->clear();
  for (int p : ports_) list_->addItem(QString::number(p));
}

void CProtoDlg::AddPort() {
  // Qualified so that the free function over the vector is called, not this slot of the same name;
  // a returned message means the port was refused, and the list is then not redrawn.
  if (std::optional<Msg> refused = console::AddPort(&ports_, port_->value())) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  ShowPorts();
}

void CProtoDlg::DeletePort() {
  int row = list_->currentRow();
  // currentRow is -1 when nothing is selected; otherwise the row indexes ports_ directly, because
  // ShowPorts keeps the list and the vector in step.
  if (row < 0 || row >= static_cast<int>(ports_.size())) return;
  ports_.erase(ports_.begin() + row);
  ShowPorts();
}

void CProtoDlg::accept() {
  // Whitespace around the name is trimmed before the check, so a name of only spaces reaches
  // SaveProtocol as empty.
  std::string name = name_->text().trimmed().toStdString();
  // On a refusal the dialog stays open with the user's input; only a successful save closes it.
  if (std::optional<Msg> refused = SaveProtocol(db_, id_, name, ports_, &stored_)) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  QDialog::accept();
}

}  // namespace kestrel::console
