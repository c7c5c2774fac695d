/*
 * Keeps the counts and lists of one run in a BackupResult owned by the caller. Begin must come
 * first, as the other methods write through the pointer it stores. While a song is being copied,
 * Changed notes the altered copies it meets; Count then settles that song and fills in where its
 * new copy went, and Unmake can later turn a counted copy into a failure. The public methods here
 * take m_lock themselves.
 */
#include "backup/BackupTally.h"

#include "backup/BackupTexts.h"
#include "songs/CSongInfo.h"

#include <algorithm>

void BackupTally::Begin(BackupResult& result, const std::string& destination, bool verify)
{
    const std::lock_guard lock(m_lock);
    // Only the address is kept, so result must outlive every later call that counts into it.
    m_pResult = &result;
    m_destination = destination;
    m_verify = verify;
    m_ended = false;
    m_toldChanged.clear();
    m_changedFor.clear();
    result.processed = 0;
    result.passedBytes = 0;
    result.copied = 0;
    result.present = 0;
    result.verified = 0;
    result.copiedSize = 0;
    result.failed = 0;
    result.failures.clear();
    result.repaired = 0;
    result.repairs.clear();
    result.renamed.clear();
    result.changedCopies.clear();
    result.outdatedCopies.clear();
    result.copyPaths.clear();
    result.catalogueProblem.clear();
    result.stopReason.clear();
    result.stopped = false;
    result.notTried = 0;
    result.playlists.reset();
}

void BackupTally::Count(CSongInfo& song, const CopyOutcome& outcome)
{
    const std::lock_guard lock(m_lock);
    BackupResult& result = *m_pResult;
    switch (outcome.result) {
    case CopyOutcome::Result::Copied:
        ++result.copied;
        result.copiedSize += song.GetFileSize();
        if (outcome.repaired) {
            ++result.repaired;
            result.repairs.push_back({&song, m_destination + "/" + outcome.copyPath});
        }
        if (outcome.renamed)
            result.renamed.push_back({&song, m_destination + "/" + outcome.copyPath, outcome.wanted});
        break;
    case CopyOutcome::Result::Present:
        ++result.present;
        if (outcome.outdated)
            result.outdatedCopies.push_back(m_destination + "/" + outcome.copyPath);
        break;
    case CopyOutcome::Result::Failed:
        ++result.failed;
        result.failures.push_back({&song, outcome.reason, outcome.folder});
        // EndHeld rather than End: m_lock is held already, and a std::mutex must not be locked
        // twice by one thread.
        if (EndsTheRun(outcome.ending))
            EndHeld(outcome.ending);
        break;
    case CopyOutcome::Result::Abandoned:
        return; // given up: neither done nor failed
    }
    const bool copied = outcome.result == CopyOutcome::Result::Copied;
    // The indices stay valid because changedCopies only grows until the next Begin. If the song
    // met the changed copy at index 0 and was then copied to "A/b.mp3", entry 0 gets the
    // destination, "/" and "A/b.mp3" as its newCopy.
    const auto changed = m_changedFor.find(&song);
    if (copied || outcome.result == CopyOutcome::Result::Present) {
        if (changed != m_changedFor.end())
            for (const size_t i : changed->second)
                result.changedCopies[i].newCopy = m_destination + "/" + outcome.copyPath;
        result.copyPaths[&song] = outcome.copyPath;
        // An outdated copy holds other bytes than the source's: not verified.
        if (m_verify && !outcome.outdated)
            ++result.verified;
    }
    // A failed song's entries go too; their newCopy stays empty.
    if (changed != m_changedFor.end())
        m_changedFor.erase(changed);
    // Songs present or failed add their size here, copied ones to copiedSize instead.
    if (!copied)
        result.passedBytes.fetch_add(song.GetFileSize());
    // Last, so that a reader of processed finds the counts it stands for.
    result.processed.fetch_add(1);
}

// Expects a song that Count took as Copied, since it reverses those additions. The song moves from
// copied to failed, so processed stays as it is.
void BackupTally::Unmake(CSongInfo& song, const std::string& reason, const std::string& folder)
{
    const std::lock_guard lock(m_lock);
    BackupResult& result = *m_pResult;
    --result.copied;
    result.copiedSize -= song.GetFileSize();
    if (m_verify)
        --result.verified;
    if (const auto repair = std::ranges::find(result.repairs, &song, &BackupRepair::song);
        repair != result.repairs.end()) {
        --result.repaired;
        result.repairs.erase(repair);
    }
    std::erase_if(result.renamed, [&](const BackupRenamed& renamed) { return renamed.song == &song; });
    // The copy a changed one was kept beside is no copy after all.
    if (const auto made = result.copyPaths.find(&song); made != result.copyPaths.end())
        for (BackupChanged& changed : result.changedCopies)
            if (changed.newCopy == m_destination + "/" + made->second)
                changed.newCopy.clear();
    ++result.failed;
    result.failures.push_back({&song, reason, folder});
    // Erased last, because the search above needs this path to find the entries naming the
    // withdrawn copy.
    result.copyPaths.erase(&song);
}

void BackupTally::Changed(const CSongInfo& song, const std::string& path)
{
    const std::lock_guard lock(m_lock);
    if (!m_toldChanged.insert(path).second)
        return;
    // The size before the push is the index the new entry gets: with two entries there, 2. Pushing
    // first would point one past it.
    m_changedFor[&song].push_back(m_pResult->changedCopies.size());
    m_pResult->changedCopies.push_back({path, ""});
}

void BackupTally::End(FileOutcome why)
{
    const std::lock_guard lock(m_lock);
    EndHeld(why);
}

void BackupTally::EndHeld(FileOutcome why)
{
    // The first reason stands; later endings change nothing.
    if (m_ended)
        return;
    m_ended = true;
    m_pResult->stopReason = why == FileOutcome::DestinationFull ? kDestinationFull : kDestinationGone;
}

void BackupTally::CatalogueProblem(const std::string& problem)
{
    const std::lock_guard lock(m_lock);
    m_pResult->catalogueProblem = problem;
}
