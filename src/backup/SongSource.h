#pragma once

#include "backup/CopyCatalogue.h"
#include "backup/SourceVolumes.h"
#include "platform/FileLayer.h"

#include <string>

class CSongInfo;

// The file a song is copied from, as the catalogue knows sources: its facts
// and where it lies in terms that outlast a remount.
struct SongSource {
    std::string path;
    EntryFacts facts;
    SourceIdentity id;
    bool known = false; // both the facts and the identity could be had
};

// Looks at song's file through files; volumes names the volume it lies on.
SongSource IdentifySource(IFileLayer& files, SourceVolumes& volumes, const CSongInfo& song);

// The record of a copy at copyPath (below the destination) of source,
// holding made, stamped now.
CopyRecord RecordOf(const SongSource& source, const std::string& copyPath, const CopyFacts& made);
