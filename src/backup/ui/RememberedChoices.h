#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BackupRequest;

// The choices the next run starts from, kept per user in the program's
// settings file ($XDG_CONFIG_HOME/merrowby/merrowby.conf, by default under
// ~/.config): the control strip's source as the last search left it, and
// the backup settings of the last backup that reached its destination.
// Texts are UTF-8.

// The control strip's source.
struct SearchChoices {
    std::optional<bool> device; // the 「iPod」 source, else 「フォルダ指定」; none before a first search
    std::string folder;         // the last folder searched; "" when none was
};

SearchChoices LoadSearchChoices();
// A search starts from the device (device) or from folder; a device search
// keeps the folder searched before.
void StoreSearchStart(bool device, const std::string& folder);

// The backup settings box's choices, each 1 (checked) or 0.
struct BackupChoices {
    std::string destination;
    int32_t sameFolder = 0;
    int32_t nameByTitle = 0;
    int32_t overwrite = 0;
    // Whether to write the playlists a search found; a search without
    // playlists offers none, whatever this says.
    int32_t playlists = 0;
    int32_t verify = 0;
    std::string pathTemplate; // "" for the group folders and names
};

// What was kept, each choice over its own in defaults where none was.
BackupChoices LoadBackupChoices(BackupChoices defaults);
// Keeps request's destination and choices. The playlists choice is kept
// only when the search offered playlists (playlistsOffered): a backup that
// had none to write says nothing about writing them.
void StoreBackupChoices(const BackupRequest& request, bool playlistsOffered);
