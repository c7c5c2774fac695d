#pragma once

#include "backup/BackupRecords.h"
#include "backup/CopyCatalogue.h"
#include "platform/FileLayer.h"
#include "songs/CSongList.h"

#include <cstdint>
#include <string>
#include <vector>

// The catalogue's volume for playlist files whose iPod is not known (and for
// every one recorded before they had one): no song's source volume is named so.
inline constexpr char kPlaylistVolume[] = "playlist";

// The M3U8 text of a playlist: "#EXTM3U", then for each of its songs the
// backup copied or found present (copyPaths) "#EXTINF:<seconds>,<artist> -
// <title>" (-1 for an unknown length) and the copy's path below the
// destination ("./" before one that begins with '#', which players would take
// for a comment); "" when none was. leftOut counts the others.
std::string PlaylistText(const SongPlaylist& playlist, const BackupResult& result, int32_t& leftOut);

// Writes one NAME.m3u8 per playlist with a song backed up into destination,
// the folder the backup held open, through files (a dry run's layer writes
// nothing).
// NAME is the playlist's name cleaned as copy names are (control characters
// '_', Windows' rules on its file systems). A file standing under the name is
// replaced only when the destination's catalogue records it as this
// playlist's own file (the same iPod and the database's id of the playlist)
// and it is unchanged since; a file of the very bytes is kept as it is; any
// other (another iPod's playlist of the name, a file of the user's) is kept
// and the new file numbered ("NAME (2).m3u8"). Each file is recorded in
// catalogue as soon as its name is on disk. A playlist renamed on the iPod
// replaces its own earlier file: that one goes once the new one is there,
// when it is unchanged.
PlaylistFilesResult WritePlaylistFiles(IFileLayer& files, const DestFolder& destination, CopyCatalogue& catalogue,
                                       const std::vector<SongPlaylist>& playlists, const BackupResult& result);
