/*
 * Switches the application between English and Russian by managing one pair of translators that
 * lives for the whole program.
 */
#include "console/gui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kestrel::console {

bool SetRussian(QCoreApplication* app, bool russian) {
  // These are static, so a later call can find and remove the translators installed by an earlier
  // one.
  static QTranslator* ours = nullptr;
  static QTranslator* qt = nullptr;
  // Removing the old pair first keeps repeated switches from stacking translators.
  if (ours != nullptr) {
    app->removeTranslator(ours);
    app->removeTranslator(qt);
    delete ours;
    delete qt;
    ours = qt = nullptr;
  }
  if (!russian) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
  }
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  ours = new QTranslator;
  qt = new QTranslator;
  bool ok = ours->load(":/i18n/kestrel_ru.qm");
  // Qt's load is evaluated first, so both files are tried even if the console's own failed; both
  // translators are installed either way.
  ok = qt->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) && ok;
  app->installTranslator(ours);
  app->installTranslator(qt);
  return ok;
}

}  // namespace kestrel::console
