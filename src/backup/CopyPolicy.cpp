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

// A name holding this song by today's rule: present, verified first when
// asked, and to be recorded when its record (standing only while it holds
// for this very file) is not there.
Verdict Present(const NameInHand& name, const std::optional<CopyRecord>& standing, const SongSource& source,
                const PolicyOptions& options, IEvidence& evidence)
{
    uint64_t checksum = 0;
    EntryFacts read = name.entry;
    if (options.verify || (options.recording && !standing)) {
        if (const FileResult summed = evidence.SumCopy(checksum, read); !summed.Ok())
            return Failing(summed.reason);
    } else if (standing) {
        checksum = standing->checksum;
    }
    if (options.verify) {
        uint64_t sourceSum = 0;
        if (const FileResult summed = evidence.SumSource(sourceSum); !summed.Ok())
            return Failing(summed.reason);
        // Which of the two is right cannot be told without a record: both stay.
        if (sourceSum != checksum)
            return Failing("コピー " + name.path + " とコピー元 " + source.path +
                           " の中身が違います。どちらが正しいか分からないため、コピーは残しました");
    }
    Verdict verdict = Of(Verdict::Action::Present);
    if (options.recording)
        verdict.record = CopyFacts{read.size, read.time, checksum};
    return verdict;
}

} // namespace

Verdict JudgeName(const NameInHand& name, const SongSource& source, const PolicyOptions& options,
                  IEvidence& evidence)
{
    const EntryFacts& entry = name.entry;
    if (!entry.exists)
        return Of(Verdict::Action::Take);
    if (!entry.regular)
        return Of(Verdict::Action::Pass);
    const std::optional<CopyRecord>& record = name.record;
    // The record speaks for the file only while the file keeps its time.
    const bool holds = record && KeptTime(entry.time, record->copyTime);
    const bool own = record && record->volume == source.id.volume && record->source == source.id.path;
    if (own && !holds) {
        // Written since it was made: asked to, overwrite replaces this
        // song's own copy. Else, still the song's very bytes (copied on with
        // another time), it is present; other bytes (a re-tag in a music
        // player) are the user's now: kept, and said.
        if (options.overwrite)
            return Taking(entry.identity);
        std::string reason;
        const EntryMatch match = evidence.Compare(true, reason);
        if (match == EntryMatch::Unknown)
            return Failing(reason);
        if (match == EntryMatch::SameSong)
            return Present(name, std::nullopt, source, options, evidence);
        if (match == EntryMatch::Absent)
            return Of(Verdict::Action::Take);
        Verdict verdict = Of(Verdict::Action::Pass);
        verdict.changed = true;
        return verdict;
    }
    // Nothing but damage changes a file's size and keeps its time.
    if (own && entry.size != record->size)
        return Taking(entry.identity, true);
    if (own) {
        if (options.overwrite)
            return Taking(entry.identity);
        // The source as it was copied: present without reading a byte.
        if (source.facts.size == record->size && source.facts.time == record->sourceTime)
            return options.verify ? VerifyOwnCopy(name, *record, source, evidence) : Of(Verdict::Action::Present);
        // The source changed since: today's rule tells whether the copy still holds it.
    }
    std::string reason;
    // Overwriting replaces another file only when it holds the very bytes.
    const EntryMatch match = evidence.Compare(options.overwrite, reason);
    if (match == EntryMatch::Unknown)
        return Failing(reason);
    if (match == EntryMatch::Absent)
        return Of(Verdict::Action::Take);
    if (match == EntryMatch::Different)
        return Of(Verdict::Action::Pass);
    if (options.overwrite)
        return Taking(entry.identity);
    return Present(name, holds ? record : std::nullopt, source, options, evidence);
}

Verdict VerifyOwnCopy(const NameInHand& name, const CopyRecord& record, const SongSource& source,
                      IEvidence& evidence)
{
    uint64_t copySum = 0;
    uint64_t sourceSum = 0;
    EntryFacts read;
    if (const FileResult summed = evidence.SumCopy(copySum, read); !summed.Ok())
        return Failing(summed.reason);
    if (const FileResult summed = evidence.SumSource(sourceSum); !summed.Ok())
        return Failing(summed.reason);
    const bool copyAsMade = copySum == record.checksum;
    const bool sourceAsCopied = sourceSum == record.checksum;
    if (copyAsMade && sourceAsCopied)
        return Of(Verdict::Action::Present);
    if (copyAsMade)
        return Failing("コピー元がコピーした時と違います (コピー元が変わったか、傷んでいます)。コピー " + name.path +
                       " は残しました");
    if (sourceAsCopied)
        return Taking(read.identity, true); // the copy went bad, the source did not
    return Failing("コピー " + name.path + " もコピー元 " + source.path + " もコピーした時と違います。どちらも残しました");
}

EntryMatch FileEvidence::Compare(bool byBytes, std::string& reason)
{
    return m_files.Examine(m_folder, m_name, m_source, reason, byBytes);
}

FileResult FileEvidence::SumCopy(uint64_t& sum, EntryFacts& read)
{
    return m_files.SumCopy(m_folder, m_name, sum, read);
}

FileResult FileEvidence::SumSource(uint64_t& sum)
{
    return m_files.SumSource(m_source, sum);
}
