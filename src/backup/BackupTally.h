#pragma once

#include "backup/BackupRecords.h"
#include "backup/CopyOutcome.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CSongInfo;

// The counts of one backup run, kept in its result. Every change to the
// result goes through here, under one lock, so another thread holding that
// lock (Hold) reads a result that does not change meanwhile.
class BackupTally {
public:
    // Empties result and counts into it from now on; verify: copies and
    // songs present are counted as verified.
    void Begin(BackupResult& result, const std::string& destination, bool verify);

    // Counts song by the outcome of its copy (an abandoned one not at all).
    void Count(CSongInfo& song, const CopyOutcome& outcome);
    // A copy counted as made is not, after all: a failure with reason, the
    // fault of folder.
    void Unmake(CSongInfo& song, const std::string& reason, const std::string& folder);
    // A copy someone changed since it was made, met while song was copied:
    // said once per path, with the copy song then gets (once counted).
    void Changed(const CSongInfo& song, const std::string& path);
    void CatalogueProblem(const std::string& problem);
    // The destination takes no more (why: DestinationFull or
    // DestinationGone): the run ends, and its result says so once. A failed
    // song counted with such an ending ends it too.
    void End(FileOutcome why);
    // Whether the run has ended so. Only for the thread that counts.
    bool Ended() const { return m_ended; }

    std::unique_lock<std::mutex> Hold() { return std::unique_lock(m_lock); }

private:
    // End, under the lock.
    void EndHeld(FileOutcome why);

    std::mutex m_lock;
    BackupResult* m_pResult = nullptr;
    std::string m_destination;
    bool m_verify = false;
    bool m_ended = false;
    std::unordered_set<std::string> m_toldChanged;
    // The changed copies each song in hand met (indices into changedCopies),
    // until the song is counted.
    std::unordered_map<const CSongInfo*, std::vector<size_t>> m_changedFor;
};
