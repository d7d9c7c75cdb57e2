// Qt's own Russian texts (standard buttons, file dialogs, context menus), as the operator's system
// showed them: every program with windows calls this once, right after making its application.
#pragma once

class QTranslator;

namespace platform {

// Installs Qt's Russian translations from Qt's translation folder (Debian's qt6-translations-l10n)
// into the running application and returns the translator, which the application owns; null when
// they cannot be loaded, and the texts then stay English.
QTranslator* InstallQtRussianTranslations();

}  // namespace platform
