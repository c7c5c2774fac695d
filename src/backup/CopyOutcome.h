#pragma once

#include "backup/SongSource.h"
#include "platform/FileLayer.h"

#include <string>

// What became of one song's copy: the answer of copying it, carried by value
// from the copy to its count and its record.
struct CopyOutcome {
    enum class Result {
        Copied,    // written (and, unless still pending, named)
        Present,   // the destination held the song already
        Failed,    // see reason
        Abandoned, // given up half-way because the user insisted on stopping: not counted
    };
    Result result = Result::Failed;
    std::string reason; // Failed: why, in words for the user
    // Failed: the folder whose fault it was (it could not be opened, made or
    // flushed); "" when the song failed on its own.
    std::string folder;
    // Failed: DestinationFull or DestinationGone when the destination takes
    // no more, which ends the run; Ok when the song failed alone.
    FileOutcome ending = FileOutcome::Ok;
    std::string claim;    // the name the run gave the song (CopyNaming::Claim), "" when none
    std::string copyPath; // Copied or Present: the copy's path below the destination
    bool repaired = false; // Copied: in place of a damaged copy of the song
    bool outdated = false; // Present: under the song's earlier tags
    // Copied: under a fallback name (of the file or a folder on its way)
    // because the drive refused the names from tags, cleaned or not.
    bool renamed = false;
    std::string wanted; // renamed: the full path the tags would have given
    CopyFacts made;        // Copied: what the copy holds
    SongSource source;

    static CopyOutcome Failure(std::string reason, std::string folder = {}, FileOutcome ending = FileOutcome::Ok)
    {
        CopyOutcome outcome;
        outcome.reason = std::move(reason);
        outcome.folder = std::move(folder);
        outcome.ending = EndsTheRun(ending) ? ending : FileOutcome::Ok;
        return outcome;
    }
};
