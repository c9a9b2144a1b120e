// The console's texts in the interface language: the English text of a
// message id looked up in the translation files.
#pragma once

#include <QString>

#include "console/core/messages.h"

namespace kestrel::console {

QString MessageText(Msg id);
QString CaptionText();

}  // namespace kestrel::console
