// The interface language: English, or Russian when the registry value
// "lang" is exactly "RUS". Russian installs the console's translation, Qt's
// own (standard buttons) and the Russian locale, so dates read the Russian
// way too.
#pragma once

class QCoreApplication;

namespace kestrel::console {

// Installs or removes the translations on the application; true when the
// Russian ones were all found.
bool SetRussian(QCoreApplication* app, bool russian);

}  // namespace kestrel::console
