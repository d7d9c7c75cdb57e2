// Qt's translation files are found through QLibraryInfo, so the system's own Qt build decides
// where they live; the translator belongs to the application and lives as long as it.
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

QTranslator* InstallQtRussianTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  auto* translator = new QTranslator(app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qt_ru"), folder) &&
      !translator->load(QStringLiteral("qtbase_ru"), folder)) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace platform
