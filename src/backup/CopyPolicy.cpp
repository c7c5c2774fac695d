#include "backup/CopyPolicy.h"

namespace {

Verdict Of(Verdict::Action action)
{
    Verdict verdict;
    verdict.action = action;
    return verdict;
}

Verdict Taking(const FileIdentity& replaces, bool repair = false)
{
    Verdict verdict = Of(Verdict::Action::Take);
    verdict.replaces = replaces;
    verdict.repair = repair;
    return verdict;
}

Verdict Failing(std::string reason)
{
    Verdict verdict = Of(Verdict::Action::Fail);
    verdict.reason = std::move(reason);
    return verdict;
}

// This song's copy, changed by someone since it was made: it stays, said.
Verdict Changed()
{
    Verdict verdict = Of(Verdict::Action::Pass);
    verdict.changed = true;
    return verdict;
}

// Whether the source is, by its facts, the file the copy was made from:
// the same volume, path, size and time, and no other song of the database.
bool SourceAsRecorded(const CopyRecord& record, const SongSource& source)
{
    const SourceRecord* from = record.SourceOn(source.id.volume);
    return from != nullptr && from->path == source.id.path && from->time == source.facts.time
        && record.size == source.facts.size && (from->track == 0 || source.track == 0 || from->track == source.track);
}

struct SongMatch {
    enum class Kind { Same, Other, Unknown };
    Kind kind = Kind::Other;
    bool asRecorded = false; // the source holds the very bytes of the copy
    std::string reason;      // Unknown
};

// Whether the untouched copy under the record holds the source's song: by
// the source's facts; else by its very bytes; else, for the song the record
// was made from (the database's persistent id, or without one the same path
// on the same volume), by the checksum of the audio, which new tags leave
// as it was. Another file of the same audio is another song: two songs of a
// collection may share their audio and differ in their tags.
SongMatch MatchSong(const CopyRecord& record, const SongSource& source, IEvidence& evidence)
{
    using Kind = SongMatch::Kind;
    if (SourceAsRecorded(record, source))
        return {Kind::Same, true, ""};
    const SourceRecord* from = record.SourceOn(source.id.volume);
    const bool byTrack = from != nullptr && from->track != 0 && source.track != 0;
    if (byTrack && from->track != source.track)
        return {Kind::Other, false, ""};
    FileSums sums;
    if (const FileResult summed = evidence.SumSource(sums); !summed.Ok())
        return {Kind::Unknown, false, summed.reason};
    if (sums.whole == record.checksum && source.facts.size == record.size)
        return {Kind::Same, true, ""};
    if (!byTrack && (from == nullptr || from->path != source.id.path))
        return {Kind::Other, false, ""};
    std::optional<uint64_t> recorded = record.audio;
    if (!recorded) {
        // Recorded before audio was: the untouched copy still holds it.
        FileSums copy;
        EntryFacts read;
        if (const FileResult summed = evidence.SumCopy(copy, read); !summed.Ok())
            return {Kind::Unknown, false, summed.reason};
        recorded = copy.audio;
    }
    if (recorded && sums.audio && *recorded == *sums.audio)
        return {Kind::Same, false, ""};
    return {Kind::Other, false, ""};
}

// A copy whose size is no longer the recorded one: someone's edit (new
// tags, with or without the time put back), unless it is this song's bytes
// cut short, the one damage its size can show.
Verdict Resized(const NameInHand& name, const SongSource& source, IEvidence& evidence)
{
    const CopyRecord& record = *name.record;
    if (name.entry.size < record.size && SourceAsRecorded(record, source)) {
        FileSums copy;
        EntryFacts read;
        if (const FileResult summed = evidence.SumCopy(copy, read); !summed.Ok())
            return Failing(summed.reason);
        FileSums start;
        if (const FileResult summed = evidence.SumSource(start, read.size); !summed.Ok())
            return Failing(summed.reason);
        if (read.identity == name.entry.identity && read.size < record.size && copy.whole == start.whole)
            return Taking(read.identity, true);
    }
    return Changed();
}

// The untouched copy of the source's very bytes, read with verify on and
// held to its record: which of the two changed tells what to do.
Verdict VerifyOwnCopy(const NameInHand& name, const CopyRecord& record, const SongSource& source,
                      IEvidence& evidence)
{
    FileSums copy;
    FileSums from;
    EntryFacts read;
    if (const FileResult summed = evidence.SumCopy(copy, read); !summed.Ok())
        return Failing(summed.reason);
    if (const FileResult summed = evidence.SumSource(from); !summed.Ok())
        return Failing(summed.reason);
    const bool copyAsMade = copy.whole == record.checksum;
    const bool sourceAsCopied = from.whole == record.checksum;
    if (copyAsMade && sourceAsCopied)
        return Of(Verdict::Action::Present);
    if (copyAsMade)
        return Failing("コピー元がコピーした時と違います (コピー元が変わったか、傷んでいます)。コピー " + name.path +
                       " は残しました");
    if (!sourceAsCopied)
        return Failing("コピー " + name.path + " もコピー元 " + source.path + " もコピーした時と違います。どちらも残しました");
    // Other bytes in the very file the record was made for, untouched: the
    // copy went bad. Where the file system keeps no change time, an edit
    // that kept size and time cannot be told from that: both stay.
    if (record.changeTime != 0 && record.inode != 0 && read.identity == name.entry.identity)
        return Taking(read.identity, true);
    return Changed();
}

// A file without a record: the source's song when it holds its bytes (or,
// not overwriting, its size and time).
Verdict Unrecorded(const NameInHand& name, const SongSource& source, const PolicyOptions& options,
                   IEvidence& evidence)
{
    std::string reason;
    const EntryMatch match = evidence.Compare(options.overwrite, reason);
    if (match == EntryMatch::Unknown)
        return Failing(reason);
    if (match == EntryMatch::Absent)
        return Of(Verdict::Action::Take);
    if (match == EntryMatch::Different)
        return Of(Verdict::Action::Pass);
    if (options.overwrite)
        return Taking(name.entry.identity);
    if (!options.verify && !options.recording)
        return Of(Verdict::Action::Present);
    FileSums copy;
    EntryFacts read = name.entry;
    if (const FileResult summed = evidence.SumCopy(copy, read); !summed.Ok())
        return Failing(summed.reason);
    if (options.verify) {
        FileSums from;
        if (const FileResult summed = evidence.SumSource(from); !summed.Ok())
            return Failing(summed.reason);
        // Which of the two is right cannot be told without a record: both stay.
        if (from.whole != copy.whole)
            return Failing("コピー " + name.path + " とコピー元 " + source.path +
                           " の中身が違います。どちらが正しいか分からないため、コピーは残しました");
    }
    Verdict verdict = Of(Verdict::Action::Present);
    if (options.recording) {
        const CopyFacts facts{read.size, read.time, read.changeTime, read.identity, copy.whole, copy.audio};
        verdict.record = RecordOf(source, name.copyPath, facts, options.keepsIdentity);
    }
    return verdict;
}

} // namespace

bool SameTime(const EntryFacts& entry, const CopyRecord& record)
{
    // The first version took a copy's time before naming it, and a file
    // system may have cut it to its step since; now the time recorded is the
    // one the named copy kept, to the nanosecond.
    return record.firstVersion ? KeptTime(entry.time, record.copyTime) : entry.time == record.copyTime;
}

// Whether the file is the very one the record was made for, with nothing
// done to it since: anyone's write, rename or change of its status changes
// its change time, a replacement its inode. Unrecorded, they tell nothing.
bool SameFile(const EntryFacts& entry, const CopyRecord& record)
{
    return (record.changeTime == 0 || entry.changeTime == record.changeTime)
        && (record.inode == 0 || (entry.identity.known && entry.identity.inode == record.inode));
}

bool Untouched(const EntryFacts& entry, const CopyRecord& record)
{
    return entry.size == record.size && SameTime(entry, record) && SameFile(entry, record);
}

Verdict JudgeName(const NameInHand& name, const SongSource& source, const PolicyOptions& options,
                  IEvidence& evidence)
{
    const EntryFacts& entry = name.entry;
    if (!entry.exists)
        return Of(Verdict::Action::Take);
    if (!entry.regular)
        return Of(Verdict::Action::Pass);
    if (!name.record)
        return Unrecorded(name, source, options, evidence);
    const CopyRecord& record = *name.record;
    std::optional<CopyRecord> renewed; // the record of the same bytes in another file
    if (entry.size != record.size)
        return Resized(name, source, evidence);
    if (!SameTime(entry, record) || !SameFile(entry, record)) {
        // Its size kept, but not its time, its file or its status (copied on
        // without times, the folder moved to another disk, its permissions
        // changed, or an edit that put size and time back): its bytes tell
        // whether it is still the copy made.
        FileSums copy;
        EntryFacts read;
        if (const FileResult summed = evidence.SumCopy(copy, read); !summed.Ok())
            return Failing(summed.reason);
        if (copy.whole != record.checksum || read.identity != entry.identity || read.size != record.size)
            return Changed();
        renewed = record;
        renewed->copyTime = read.time;
        renewed->changeTime = read.changeTime;
        renewed->inode = read.identity.inode;
        renewed->sources.clear();
    }
    // The copy as it was made: whose song it holds decides.
    const SongMatch song = MatchSong(record, source, evidence);
    if (song.kind == SongMatch::Kind::Unknown)
        return Failing(song.reason);
    if (song.kind == SongMatch::Kind::Other)
        return Of(Verdict::Action::Pass); // another song's copy: it stays
    if (!song.asRecorded) {
        // The same audio under the source's new tags.
        if (options.overwrite)
            return Taking(entry.identity);
        Verdict verdict = Of(Verdict::Action::Present);
        verdict.outdated = true;
        if (options.recording)
            verdict.record = renewed;
        return verdict;
    }
    // A source that no longer holds the bytes it gave fails, never replaces
    // a good copy, overwrite or not.
    if (options.verify)
        if (Verdict verified = VerifyOwnCopy(name, record, source, evidence);
            verified.action != Verdict::Action::Present)
            return verified;
    if (options.overwrite)
        return Taking(entry.identity);
    Verdict verdict = Of(Verdict::Action::Present);
    if (!options.recording)
        return verdict;
    // The source joins the record when it is not there as it stands now.
    CopyRecord kept = renewed ? *renewed : record;
    const SourceRecord* from = record.SourceOn(source.id.volume);
    if (from == nullptr || from->path != source.id.path || from->time != source.facts.time
        || from->track != source.track) {
        kept.sources = {SourceOf(source)};
        renewed = std::move(kept);
    }
    verdict.record = std::move(renewed);
    return verdict;
}

EntryMatch FileEvidence::Compare(bool byBytes, std::string& reason)
{
    return m_files.Examine(m_folder, m_name, m_source, reason, byBytes);
}

FileResult FileEvidence::SumCopy(FileSums& sums, EntryFacts& read)
{
    return m_files.SumCopy(m_folder, m_name, sums, read);
}

FileResult FileEvidence::SumSource(FileSums& sums, uint64_t upTo)
{
    if (upTo != UINT64_MAX)
        return m_files.SumSource(m_source, sums, upTo);
    if (!m_sourceSums) {
        FileSums read;
        if (const FileResult summed = m_files.SumSource(m_source, read); !summed.Ok())
            return summed;
        m_sourceSums = read;
    }
    sums = *m_sourceSums;
    return {};
}
