/*
 * Builds a one-field dialog for a domain or a URL part and stores the name on OK. The constructor
 * chooses the title and prompt by kind and by whether id is 0, then fills the field from the
 * database when an existing object is edited. accept trims the text and hands it to SaveDomain or
 * SaveWord. Those return a refusal message, or fill stored_, which storedId() then reports.
 */
#include "console/gui/name_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "console/core/resource_edits.h"
#include "console/gui/message_texts.h"

namespace kestrel::console {

CNameDlg::CNameDlg(Kind kind, db::ConsoleDb* db, uint32_t id, QWidget* parent)
    : QDialog(parent), kind_(kind), db_(db), id_(id) {
  bool domain = kind == Kind::kDomain;
  setObjectName(domain ? "CDomainDlg" : "CWordsDlg");
  QString caption, prompt;
  if (domain) {
    caption = id == 0 ? tr("Add new domain") : tr("Domain properties");
    prompt = id == 0 ? tr("Enter domain name (for example, domain.com)") : tr("Domain name");
  } else {
    caption = id == 0 ? tr("Add new URL part") : tr("URL part properties");
    prompt = id == 0 ? tr("Enter new URL part") : tr("URL part");
  }
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt, this));
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMinimumWidth(320);
  layout->addWidget(name_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNameDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNameDlg::reject);
  layout->addWidget(buttons);
  // With no database, an edited object opens with an empty field, just as a new one does.
  if (id != 0 && db_ != nullptr) {
    name_->setText(QString::fromStdString(domain ? ReadDomainName(db_, id) : ReadWord(db_, id)));
  }
}

void CNameDlg::accept() {
  // Leading and trailing blanks are dropped before saving, so "  a.com " is saved as "a.com".
  std::string name = name_->text().trimmed().toStdString();
  std::optional<Msg> refused = kind_ == Kind::kDomain ? SaveDomain(db_, id_, name, &stored_)
                                                      : SaveWord(db_, id_, name, &stored_);
  // Returning before QDialog::accept keeps the dialog open with the typed text, so the name can be
  // corrected.
  if (refused) {
    QMessageBox::warning(this, CaptionText(), MessageText(*refused));
    return;
  }
  QDialog::accept();
}

}  // namespace kestrel::console
