/*
 * Reads and writes one text under a fixed key in a per-user settings file, opening the settings
 * anew for each call.
 */
#include "backup/ui/LastDestination.h"

#include <QSettings>
#include <QString>

namespace {

const QString kKey = QStringLiteral("backup/lastDestination");

QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("merrowby"),
                     QStringLiteral("merrowby"));
}

} // namespace

std::string LoadLastDestination()
{
    return Settings().value(kKey).toString().toStdString();
}

void StoreLastDestination(const std::string& folder)
{
    QSettings settings = Settings();
    // Written out at the latest when settings is destroyed on return.
    settings.setValue(kKey, QString::fromStdString(folder));
}
