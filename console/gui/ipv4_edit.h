// A line edit that accepts a dotted IPv4 address of four octets.
#pragma once

#include <QLineEdit>

namespace kestrel::console {

QLineEdit* NewIpv4Edit(QWidget* parent);

}  // namespace kestrel::console
