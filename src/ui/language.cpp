/*
 * Picks a window language from the desktop's list and swaps the application's translators to
 * match. The one installed state holds the language and owns both translators, the window's and
 * Qt's, so every change goes through it.
 */
#include "ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace pond {

namespace {

struct Installed {
  QString language = "en";
  std::unique_ptr<QTranslator> ours, qt;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

void Remove(std::unique_ptr<QTranslator>& t) {
  // The application holds only a plain pointer to the translator, so it is withdrawn before it is
  // destroyed.
  if (t) QCoreApplication::removeTranslator(t.get());
  t.reset();
}

}  // namespace

QString DesktopLanguage(const QStringList& uiLanguages) {
  for (const QString& name : uiLanguages) {
    // Reduces "ru-RU" or "ru_RU" to "ru".
    const QString primary = name.section('-', 0, 0).section('_', 0, 0).toLower();
    if (WindowLanguages.contains(primary)) return primary;
    // The C locale ends the search with English, even if a spoken language follows it in the list.
    if (primary == "c" || primary == "posix") return "en";
  }
  return "en";
}

bool InstallLanguage(const QString& language) {
  Installed& now = Current();
  Remove(now.ours);
  Remove(now.qt);
  // From here on the state is English, so every early return below leaves it consistent. An
  // unknown language returns false with English in force.
  now.language = "en";
  if (language == "en" || !WindowLanguages.contains(language)) return language == "en";

  auto ours = std::make_unique<QTranslator>();
  if (!ours->load(":/i18n/ponderalis_" + language + ".qm")) return false;
  QCoreApplication::installTranslator(ours.get());
  now.ours = std::move(ours);
  // Qt's own texts (the buttons of message boxes, the file dialog) come from Qt's translations;
  // without them those stay English.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt.get());
    now.qt = std::move(qt);
  }
  now.language = language;
  return true;
}

QString InstalledLanguage() { return Current().language; }

}  // namespace pond
