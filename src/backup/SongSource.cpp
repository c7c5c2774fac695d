#include "backup/SongSource.h"

#include "songs/CSongInfo.h"

#include <ctime>

SongSource IdentifySource(IFileLayer& files, SourceVolumes& volumes, const CSongInfo& song)
{
    SongSource source;
    source.path = song.GetFilePath();
    if (files.LookAtSource(source.path, source.facts).Ok()) {
        source.id = volumes.Identify(source.path, source.facts.identity.device);
        source.known = !source.id.volume.empty();
    }
    return source;
}

CopyRecord RecordOf(const SongSource& source, const std::string& copyPath, const CopyFacts& made)
{
    CopyRecord record;
    record.copy = copyPath;
    record.volume = source.id.volume;
    record.source = source.id.path;
    record.size = made.size;
    record.sourceTime = source.facts.time;
    record.copyTime = made.time;
    record.checksum = made.checksum;
    record.made = static_cast<int64_t>(::time(nullptr));
    return record;
}
