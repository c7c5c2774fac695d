#pragma once

#include "backup/BackupFolders.h"
#include "backup/BackupRecords.h"
#include "backup/BackupTally.h"
#include "backup/BackupTarget.h"
#include "backup/CopyOutcome.h"
#include "backup/CopyPolicy.h"
#include "backup/SongSource.h"
#include "backup/SourceVolumes.h"
#include "platform/FileLayer.h"
#include "songs/SongGrouping.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Copies the selected songs of a group list into the destination of a
// request, counting every song as copied, present or failed, each failure
// with its reason. Which name each copy takes is CopyNaming's; whether a file
// standing under a name may be replaced is the policy's alone (CopyPolicy.h);
// the folders, their flushes and the records of copies whose names are
// durable are BackupFolders'. The engine walks the songs and writes each
// copy while the one before it goes to disk, then names it.
class CBackupEngine {
public:
    // Works on the system's files.
    CBackupEngine();
    // Works through files, which must outlive the engine.
    explicit CBackupEngine(IFileLayer& files);
    ~CBackupEngine();
    CBackupEngine(const CBackupEngine&) = delete;
    CBackupEngine& operator=(const CBackupEngine&) = delete;

    // Walks the groups in order; stops after the song in hand once abort is
    // 1, or at the first song the destination cannot take because it is
    // full, read-only or gone (that song fails, the rest are not tried, the
    // result says why once).
    void Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
             const SongGroupList& groups);
    // The same into target, opened already (BackupTarget::Open on the
    // request's destination through the same files) and left open.
    void Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
             const SongGroupList& groups, BackupTarget& target);

    // While the lock is held, the worker changes nothing in the result, so
    // another thread may read it even though the run has not ended.
    std::unique_lock<std::mutex> HoldResult() { return m_tally.Hold(); }

private:
    // The units of one run.
    struct Pass;
    // A copy written, on its way to disk, and the answer its song waits for.
    struct PendingSong;
    // One name tried for a copy: what the file layer said, and of which name.
    struct NameTry {
        FileResult result{FileOutcome::InvalidName, ""}; // AlreadyExists: the name holds the song
        std::string claim;
        std::string copyPath;
        bool repair = false;
        bool outdated = false;
        CopyFacts made;
    };

    // Walks group; stops early once abort is 1, a copy was given up, the
    // destination takes no more, or the group's folder cannot be had (its
    // songs then fail). False when a copy was given up or the destination
    // takes no more: the run ends.
    bool BackupGroup(const SongGroup& group);
    // Copies song, from source, into the folder in hand. A copy written and
    // not yet named is left in pending (unless nameNow, when every copy
    // takes its name at once). Names the drive refuses give way to the
    // fallback names (CopyNaming::FallbackNames), so no song fails for its
    // name alone. refusedName: a name the drive refused the song already
    // (with refusal), not tried again.
    CopyOutcome CopySong(CSongInfo& song, SongSource source, const BackupFolders::InHand& at, PendingCopy& pending,
                         bool nameNow, const std::string& refusedName = {},
                         const FileResult& refusal = {FileOutcome::InvalidName, ""});
    // One destination name and the numbered names after it: passes over
    // names an earlier song of this run took and names holding another song.
    NameTry CopyAs(const CSongInfo& song, SongSource& source, const DestFolder& folder, const std::string& name,
                   PendingCopy& pending, bool nameNow);
    // The policy's verdict on name in folder, as it stands now; record: the
    // catalogue's of it, when looked up already.
    Verdict Judge(const DestFolder& folder, const std::string& name, const std::string& copyPath,
                  SongSource& source, std::optional<CopyRecord> record = std::nullopt);
    // The copy the catalogue knows of source's song, under whatever name
    // it was made, when it stands: present there. A copy of it someone
    // changed is said and stays; anything else is left to the names.
    std::optional<CopyOutcome> KnownCopy(const CSongInfo& song, SongSource& source);
    PolicyOptions Options(const DestFolder& folder, const SongSource& source) const;
    // The folder at path below the destination, when it is there.
    std::optional<DestFolder> FindFolder(const std::string& path);
    // Waits for the copy written last to be on disk, names it and counts its
    // song; a name taken or refused meanwhile sends the song through the copy
    // again. False when a copy was given up.
    bool CommitPending();
    // Counts song by outcome; a copy made joins copies, its folder's, and
    // its record waits until its name is durable.
    void Done(CSongInfo& song, const CopyOutcome& outcome, std::vector<CSongInfo*>& copies);

    std::unique_ptr<IFileLayer> m_ownedFiles;
    IFileLayer& m_files;
    BackupTally m_tally;
    SourceVolumes m_volumes;
    std::atomic<int32_t>* m_pAbort = nullptr;
    const BackupRequest* m_pRequest = nullptr;
    std::unique_ptr<Pass> m_pass;
};
