/*
 * Both functions look up their English source text in the "Messages" translation context.
 */
#include "console/gui/message_texts.h"

#include <QCoreApplication>

namespace kestrel::console {

QString MessageText(Msg id) { return QCoreApplication::translate("Messages", EnglishText(id)); }

QString CaptionText() { return QCoreApplication::translate("Messages", kCaption); }

}  // namespace kestrel::console
