/*
 * Turns a song into the catalogue's terms: the facts and volume identity of its file are gathered
 * first, then reduced to a source record, which is joined with the facts of the finished copy.
 */
#include "backup/SongSource.h"

#include "songs/CSongInfo.h"

#include <ctime>

SongSource IdentifySource(IFileLayer& files, SourceVolumes& volumes, const CSongInfo& song)
{
    SongSource source;
    source.path = song.GetFilePath();
    source.track = song.GetPersistentId();
    if (files.LookAtSource(source.path, source.facts).Ok()) {
        // The device number comes from the facts just read, so a failed look leaves id empty and
        // known false.
        source.id = volumes.Identify(source.path, source.facts.identity.device);
        source.known = !source.id.volume.empty();
    }
    return source;
}

SourceRecord SourceOf(const SongSource& source)
{
    return {source.id.volume, source.id.path, source.facts.time, source.track};
}

CopyRecord RecordOf(const SongSource& source, const std::string& copyPath, const CopyFacts& made, bool keepsIdentity)
{
    CopyRecord record;
    record.copy = copyPath;
    record.sources.push_back(SourceOf(source));
    record.size = made.size;
    record.copyTime = made.time;
    if (keepsIdentity && made.identity.known) {
        record.changeTime = made.changeTime;
        record.inode = made.identity.inode;
    }
    record.checksum = made.checksum;
    record.audio = made.audio;
    record.made = static_cast<int64_t>(::time(nullptr));
    record.newBytes = true;
    return record;
}
