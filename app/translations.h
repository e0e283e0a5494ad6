#pragma once

#include <QLocale>
#include <QString>
#include <string_view>

class QTranslator;

namespace tarnwick {

// The context of the window's own catalogue.
inline constexpr char kTextContext[] = "Tarnwick";

// The window speaks English on a desktop whose language is English, and Chinese everywhere
// else (its own language).
bool SpeaksEnglish(const QLocale& locale);

// Installs the translators of the window's language on the application (which owns them):
// for Chinese, Qt's own Chinese texts (qtbase_zh_CN from Qt's translations folder: the folder
// picker, the edit menus, the standard buttons); for English, the window's own catalogue
// (tarnwick_en.qm in catalogueFolder). Answers the translator installed, or nullptr when its
// file is missing. Before the first window is made.
QTranslator* InstallTranslations(const QLocale& locale, const QString& catalogueFolder);

// One of the window's own texts in the window's language: as written (Chinese) unless the
// installed catalogue has it.
QString WindowText(std::u16string_view text);

}  // namespace tarnwick
