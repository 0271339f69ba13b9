#pragma once
// The window's language: Russian or Polish when the desktop asks for them (or --language does),
// English otherwise. English needs no translation: the texts are written in it.
#include <QString>
#include <QStringList>

namespace pond {

// The languages the window speaks, the first the one it is written in.
inline const QStringList WindowLanguages{"en", "ru", "pl"};

// The first of the desktop's languages (QLocale::uiLanguages(), e.g. "ru-RU", "pl", "C") that the
// window speaks; "en" when none of them is one.
QString DesktopLanguage(const QStringList& uiLanguages);

// Installs the window's translation and Qt's own for its dialogs and buttons, replacing those of
// an earlier call; "en" installs none. False when the window's translation is missing.
bool InstallLanguage(const QString& language);

// The language installed last ("en" before any).
QString InstalledLanguage();

}  // namespace pond
