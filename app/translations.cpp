/*
 * Picks one catalogue from the locale, installs it on the application, and afterwards looks up the
 * window's texts through the application, so InstallTranslations has to run before the first
 * WindowText whose translation matters.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarnwick {

bool SpeaksEnglish(const QLocale& locale) {
  return locale.language() == QLocale::English;
}

QTranslator* InstallTranslations(const QLocale& locale, const QString& catalogueFolder) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    return nullptr;
  }
  auto* translator = new QTranslator(app);
  const bool loaded = SpeaksEnglish(locale)
                          ? translator->load(QStringLiteral("tarnwick_en"), catalogueFolder)
                          : translator->load(QStringLiteral("qtbase_zh_CN"),
                                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // The application would keep the unused translator until it ends, so a failed one is deleted at
  // once.
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

QString WindowText(std::u16string_view text) {
  const QString source = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  if (source.isEmpty()) {
    return source;
  }
  // The source text itself, as UTF-8, is the lookup key. translate() returns it unchanged when no
  // installed catalogue has it.
  const QByteArray key = source.toUtf8();
  return QCoreApplication::translate(kTextContext, key.constData());
}

}  // namespace tarnwick
