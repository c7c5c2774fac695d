/*
 * Loads and stores two sets of choices under separate keys of one per-user settings file, with a
 * fresh QSettings object for each call. Loading tests each key for presence, so a missing one
 * falls back alone and leaves the others as kept. The store functions skip a key when the run had
 * nothing to say about it, and its earlier value then survives.
 */
#include "backup/ui/RememberedChoices.h"

#include "backup/BackupRecords.h"

#include <QSettings>
#include <QString>

namespace {

// The destination's key is older than the others, and kept as it was.
const QString kDestination = QStringLiteral("backup/lastDestination");
// These strings are what the file holds: after a change to one, a choice kept under the old key
// reads as never kept.
const QString kSameFolder = QStringLiteral("backup/sameFolder");
const QString kNameByTitle = QStringLiteral("backup/nameByTitle");
const QString kOverwrite = QStringLiteral("backup/overwrite");
const QString kPlaylists = QStringLiteral("backup/playlists");
const QString kVerify = QStringLiteral("backup/verify");
const QString kTemplate = QStringLiteral("backup/template");
const QString kDeviceSearch = QStringLiteral("search/device");
const QString kSearchFolder = QStringLiteral("search/folder");

QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("merrowby"),
                     QStringLiteral("merrowby"));
}

// A kept flag as 1 or 0, or fallback when none was kept.
int32_t Flag(const QSettings& settings, const QString& key, int32_t fallback)
{
    // Tested first because a missing key would read as 0, and a fallback of 1 would be lost.
    if (!settings.contains(key))
        return fallback;
    // Only 1 counts as checked: a kept 2 or a text that is no number gives 0.
    return settings.value(key).toInt() == 1 ? 1 : 0;
}

std::string Text(const QSettings& settings, const QString& key, const std::string& fallback)
{
    // The fallback stands in for a missing key only; a text that was kept empty comes back empty.
    return settings.contains(key) ? settings.value(key).toString().toStdString() : fallback;
}

} // namespace

SearchChoices LoadSearchChoices()
{
    const QSettings settings = Settings();
    SearchChoices choices;
    if (settings.contains(kDeviceSearch))
        choices.device = settings.value(kDeviceSearch).toInt() == 1;
    choices.folder = Text(settings, kSearchFolder, "");
    return choices;
}

void StoreSearchStart(bool device, const std::string& folder)
{
    QSettings settings = Settings();
    // After a search of "/music" and then a device search, loading gives device true and folder
    // still "/music".
    settings.setValue(kDeviceSearch, device ? 1 : 0);
    if (!device)
        settings.setValue(kSearchFolder, QString::fromStdString(folder));
}

BackupChoices LoadBackupChoices(BackupChoices defaults)
{
    const QSettings settings = Settings();
    BackupChoices kept;
    kept.destination = Text(settings, kDestination, defaults.destination);
    kept.sameFolder = Flag(settings, kSameFolder, defaults.sameFolder);
    kept.nameByTitle = Flag(settings, kNameByTitle, defaults.nameByTitle);
    kept.overwrite = Flag(settings, kOverwrite, defaults.overwrite);
    kept.playlists = Flag(settings, kPlaylists, defaults.playlists);
    kept.verify = Flag(settings, kVerify, defaults.verify);
    kept.pathTemplate = Text(settings, kTemplate, defaults.pathTemplate);
    return kept;
}

void StoreBackupChoices(const BackupRequest& request, bool playlistsOffered)
{
    QSettings settings = Settings();
    settings.setValue(kDestination, QString::fromStdString(request.destination));
    settings.setValue(kSameFolder, request.sameFolder == 1 ? 1 : 0);
    settings.setValue(kNameByTitle, request.nameByTitle == 1 ? 1 : 0);
    settings.setValue(kOverwrite, request.overwrite == 1 ? 1 : 0);
    if (playlistsOffered)
        settings.setValue(kPlaylists, request.playlists == 1 ? 1 : 0);
    settings.setValue(kVerify, request.verify == 1 ? 1 : 0);
    // The template is kept as its text, the form in which LoadBackupChoices hands it back.
    settings.setValue(kTemplate, QString::fromStdString(request.pathTemplate.Text()));
}
