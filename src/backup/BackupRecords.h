#pragma once

#include "backup/PathTemplate.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CSongInfo;

// What one backup is asked to do.
struct BackupRequest {
    int32_t category = 0;    // the SongCategory of the groups walked; set when the backup starts
    int32_t nameByTitle = 0; // name each copy after the song title
    int32_t songCount = 0;   // selected songs when the backup was started
    uint64_t totalSize = 0;  // their bytes
    int32_t overwrite = 0;   // replace a file that exists under the copy's name
    std::string destination;
    int32_t sameFolder = 0;  // every copy straight into destination, no group folders
    // When not empty, each copy's path below destination, in place of the
    // group folders and the name by title or file name.
    PathTemplate pathTemplate;
    int32_t verify = 0; // read each copy back from disk and compare it with its source
    // After the copies, write the iPod's playlists as M3U8 files into
    // destination (the backup run does, not the engine).
    int32_t playlists = 0;
};

// A song the backup could not copy, and why.
struct BackupFailure {
    CSongInfo* song = nullptr; // belongs to the song list
    std::string reason;        // for the user to read
    // The folder whose fault failed the song (it could not be opened, made or
    // flushed), every song bound for it failing alike; "" when the song
    // failed on its own.
    std::string folder;
};

// A copy found damaged and copied anew in place.
struct BackupRepair {
    CSongInfo* song = nullptr;
    std::string copy; // the copy's path
};

// A song copied under a fallback name, its own refused by the drive.
struct BackupRenamed {
    CSongInfo* song = nullptr;
    std::string copy;   // the copy's path
    std::string wanted; // the path its tags would have given
};

// A copy someone changed since it was made, kept, and the copy its song got
// instead.
struct BackupChanged {
    std::string copy;    // the changed copy's path
    std::string newCopy; // the song's copy in this run; "" when it got none (it failed or was not tried)
};

// What writing the playlist files did.
struct PlaylistFilesResult {
    std::vector<std::string> written; // full paths, in the database's order
    int32_t leftOut = 0;              // entries whose songs were not backed up in the run
    std::string problem;              // why a file could not be written; "" when all were
};

// What the backup did. processed and passedBytes are read by another thread
// while the engine runs; the rest only after it has ended.
struct BackupResult {
    std::atomic<int32_t> processed{0};
    // The bytes of the songs processed without a copy (present or failed),
    // for progress: a copy's bytes are told as they are written.
    std::atomic<uint64_t> passedBytes{0};
    int32_t copied = 0;
    int32_t present = 0; // not copied: the name held this song already
    int32_t verified = 0; // copied or present, and read back equal to the source (verify)
    uint64_t copiedSize = 0;
    int32_t failed = 0;
    std::vector<BackupFailure> failures; // in the order they failed
    // Copies repaired; counted in copied too.
    int32_t repaired = 0;
    std::vector<BackupRepair> repairs;
    // Songs copied under a fallback name (the drive refused the names their
    // tags give, cleaned or not); counted in copied too.
    std::vector<BackupRenamed> renamed;
    // Copies of a song that someone changed since they were made: kept, and
    // the song copied under the next name. Each changed copy once.
    std::vector<BackupChanged> changedCopies;
    // Copies found present that hold the song as it was before its tags
    // changed on the iPod (the same audio): kept; overwrite replaces them.
    // Paths; counted in present.
    std::vector<std::string> outdatedCopies;
    // Each song copied or found present: its copy's path below the
    // destination, "/" between names.
    std::unordered_map<const CSongInfo*, std::string> copyPaths;
    // Why the destination's catalogue could not be used, once; empty when it could.
    std::string catalogueProblem;
    // Why the run ended before every selected song was tried, once, in
    // words for the user: the destination took no more (full, read-only or
    // gone). Empty when it did not end so.
    std::string stopReason;
    // Set when the run has ended: whether it was stopped (the user's stop, or
    // a signal) and how many selected songs it left untried, by that stop or
    // by stopReason.
    bool stopped = false;
    int32_t notTried = 0;
    // The playlists written after the copies, when asked and written.
    std::optional<PlaylistFilesResult> playlists;
};

// The selected songs of request a run has neither copied, found present nor
// failed: those a stop, or a destination that took no more, left untried.
inline int32_t SongsNotTried(const BackupRequest& request, const BackupResult& result)
{
    const int32_t tried = result.copied + result.present + result.failed;
    return request.songCount > tried ? request.songCount - tried : 0;
}
