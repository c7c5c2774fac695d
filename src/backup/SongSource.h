#pragma once

#include "backup/CopyCatalogue.h"
#include "backup/SourceVolumes.h"
#include "platform/FileLayer.h"

#include <string>

class CSongInfo;

// The file a song is copied from, as the catalogue knows sources: its facts,
// where it lies in terms that outlast a remount, and the iPod database's
// persistent id of its song where there is one.
struct SongSource {
    std::string path;
    EntryFacts facts;
    SourceIdentity id;
    uint64_t track = 0;
    bool known = false; // both the facts and the identity could be had
    // Its checksums, once read to tell its song from another.
    std::optional<FileSums> sums;
};

// Looks at song's file through files; volumes names the volume it lies on.
SongSource IdentifySource(IFileLayer& files, SourceVolumes& volumes, const CSongInfo& song);

// This source as a record's source.
SourceRecord SourceOf(const SongSource& source);

// The record of a copy at copyPath (below the destination) of source,
// holding made, stamped now. Where the copy's file system keeps no change
// time or lasting inode numbers (keepsIdentity false: FAT, exFAT, NTFS as
// Linux mounts them), those stay unrecorded.
CopyRecord RecordOf(const SongSource& source, const std::string& copyPath, const CopyFacts& made, bool keepsIdentity);
