// Pictures of every window and dialog of the console, in English and in
// Russian, for the documentation and for looking at a change. Runs against
// the instance named by KESTREL_HOME: the main window connects to its
// database and service as the console does, without sign-in.
#pragma once

#include <QString>

class QApplication;

namespace kestrel::console {

// Writes DIR/en/*.png and DIR/ru/*.png; returns 0, or 1 when a picture
// could not be written.
int TakeScreenshots(QApplication* app, const QString& dir);

}  // namespace kestrel::console
