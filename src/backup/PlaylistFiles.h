#pragma once

#include "backup/BackupRecords.h"
#include "platform/FileLayer.h"
#include "songs/CSongList.h"

#include <cstdint>
#include <string>
#include <vector>

// What writing the playlist files did.
struct PlaylistFilesResult {
    std::vector<std::string> written; // full paths, in the database's order
    int32_t leftOut = 0;              // entries whose songs were not backed up in the run
    std::string problem;              // why a file could not be written; "" when all were
};

// The catalogue's volume for the playlist files it records: no song's
// source volume is named so.
inline constexpr char kPlaylistVolume[] = "playlist";

// The M3U8 text of a playlist: "#EXTM3U", then for each of its songs the
// backup copied or found present (copyPaths) "#EXTINF:<seconds>,<artist> -
// <title>" (-1 for an unknown length) and the copy's path below the
// destination; "" when none was. leftOut counts the others.
std::string PlaylistText(const SongPlaylist& playlist, const BackupResult& result, int32_t& leftOut);

// Writes one NAME.m3u8 per playlist with a song backed up into the
// destination of request, through files (a dry run's layer writes nothing).
// NAME is the playlist's name cleaned as copy names are (control characters
// '_', Windows' rules on its file systems). A file standing under the name is
// replaced only when the destination's catalogue records it as a playlist
// file this program wrote and it is unchanged since; any other is kept and
// the new file numbered ("NAME (2).m3u8"). Written files are recorded.
PlaylistFilesResult WritePlaylistFiles(IFileLayer& files, const BackupRequest& request,
                                       const std::vector<SongPlaylist>& playlists, const BackupResult& result);
