/*
 * Edits one numbered extensions list held in the registry. The constructor reads the list into
 * entries_ and mirrors it, in the same order, in the list widget. Add and Delete keep the vector
 * and the widget in step, so a widget row index is also an index into entries_. accept writes the
 * whole vector back.
 */
#include "console/gui/extensions_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "console/gui/message_texts.h"

namespace kestrel::console {

CKestrelGenOptHttpData::CKestrelGenOptHttpData(platform::Registry registry, int list,
                                               QWidget* parent)
    : QDialog(parent), registry_(std::move(registry)), list_number_(list) {
  setObjectName("CKestrelGenOptHttpData");
  setWindowTitle(tr("File extensions list"));
  auto* layout = new QGridLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("extensionList");
  layout->addWidget(list_, 0, 0, 4, 1);
  layout->addWidget(new QLabel(tr("Enter file extention:"), this), 0, 1);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("extension");
  layout->addWidget(edit_, 1, 1);
  add_ = new QPushButton(tr("Add to list"), this);
  add_->setObjectName("addToList");
  delete_ = new QPushButton(tr("Delete"), this);
  delete_->setObjectName("delete");
  layout->addWidget(add_, 2, 1);
  layout->addWidget(delete_, 3, 1, Qt::AlignTop);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CKestrelGenOptHttpData::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CKestrelGenOptHttpData::reject);
  layout->addWidget(buttons, 4, 0, 1, 2);
  connect(add_, &QPushButton::clicked, this, &CKestrelGenOptHttpData::Add);
  connect(delete_, &QPushButton::clicked, this, &CKestrelGenOptHttpData::Delete);
  // The list number selects which registry list is read here and written in accept.
  entries_ = ReadExtensions(registry_, list_number_);
  for (const std::string& e : entries_) list_->addItem(QString::fromStdString(e));
}

void CKestrelGenOptHttpData::Add() {
  std::string text = edit_->text().toStdString();
  // AddExtension decides on empty or duplicate text and appends to entries_ only on kAdded; the
  // widget is then given the same text, keeping the row order equal.
  switch (AddExtension(&entries_, text)) {
    case AddExtensionResult::kEmpty:
      QMessageBox::information(this, CaptionText(), tr("Enter file extension!"));
      return;
    case AddExtensionResult::kDuplicate:
      QMessageBox::information(this, CaptionText(), tr("This file extension already exist!"));
      return;
    case AddExtensionResult::kAdded:
      // The field is cleared only on success, so a rejected entry stays in place to be corrected.
      list_->addItem(QString::fromStdString(text));
      edit_->clear();
      return;
  }
}

void CKestrelGenOptHttpData::Delete() {
  int row = list_->currentRow();
  // A row of -1 (no selection) or one past the vector is ignored, so both containers stay the same
  // size.
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return;
  entries_.erase(entries_.begin() + row);
  delete list_->takeItem(row);
}

void CKestrelGenOptHttpData::accept() {
  // Cancel skips this step, so edits made in the dialog are lost unless OK is pressed.
  WriteExtensions(registry_, list_number_, entries_);
  QDialog::accept();
}

}  // namespace kestrel::console
