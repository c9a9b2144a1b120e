/*
 * Builds a QLineEdit whose validator accepts only four dot-separated decimal octets.
 */
#include "console/gui/ipv4_edit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace kestrel::console {

QLineEdit* NewIpv4Edit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // One octet is 0 to 255 without leading zeros: "192" and "7" match, while "256" and "07" do not.
  static const QString kOctet = "(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)";
  // The validator belongs to the edit, so it is deleted along with it.
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression("^" + kOctet + "\\." + kOctet + "\\." + kOctet + "\\." + kOctet + "$"),
      edit));
  edit->setPlaceholderText("0.0.0.0");
  return edit;
}

}  // namespace kestrel::console
