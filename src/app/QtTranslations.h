#pragma once

class QCoreApplication;

// Installs Qt's own Japanese translations (standard buttons, the folder
// picker), whatever the user's locale: the whole interface is Japanese.
// Gives false when they are not installed (Debian qt6-translations-l10n).
bool InstallQtTranslations(QCoreApplication& application);
