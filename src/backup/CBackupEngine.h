#pragma once

#include "backup/BackupRecords.h"
#include "backup/CopyCatalogue.h"
#include "backup/SourceVolumes.h"
#include "platform/FileLayer.h"
#include "songs/SongGrouping.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Copies the selected songs of a group list into the destination of a
// request, counting every song as copied, present or failed, each failure
// with its reason. Names made from tag texts are always single, safe names
// inside the destination; no two songs of one run end up under one name; a
// name counts as present only when it holds the same song. The destination's
// catalogue ties each copy to its source: a file is replaced only when it is
// this song's own copy (overwrite, or a damaged copy repaired in place) or
// holds the very bytes of the source (overwrite); nothing else is ever
// removed or replaced.
class CBackupEngine {
public:
    // Works on the system's files.
    CBackupEngine();
    // Works through files, which must outlive the engine.
    explicit CBackupEngine(IFileLayer& files);
    ~CBackupEngine();
    CBackupEngine(const CBackupEngine&) = delete;
    CBackupEngine& operator=(const CBackupEngine&) = delete;

    // Walks the groups in order; stops after the song in hand once abort is 1.
    void Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
             const SongGroupList& groups);

    // While the lock is held, the worker changes nothing in the result, so
    // another thread may read it even though the run has not ended.
    std::unique_lock<std::mutex> HoldResult() { return std::unique_lock(m_resultLock); }

private:
    // Walks group; stops early once abort is 1, a copy was given up, or the
    // group's folder cannot be had (its songs then fail).
    void BackupGroup(const SongGroup& group);
    // 1 when the folder of the group is ready: folder then points at it
    // (held in holder, or the destination itself).
    int32_t PrepareFolder(const CSongInfo& song, DestFolder& holder, const DestFolder*& folder);
    // Opens the folder key in parent, made when missing; a key that can
    // never be a name, or that the file system refuses, is cleaned.
    FileResult OpenFolder(const DestFolder& parent, const std::string& key, DestFolder& folder);
    // With a template: leaves the folders song does not go to, enters (and
    // makes) those it goes to, and gives the innermost, with copies pointed
    // at its list of copies; nullptr with m_strReason when one cannot be had.
    const DestFolder* EnterTemplateFolders(const CSongInfo& song, std::vector<CSongInfo*>*& copies);
    // Leaves the entered template folders below the first keep, flushing each.
    void LeaveFolders(size_t keep);
    // Flushes the folders around the entered folder level that hold the
    // names of new folders, so its copies last; a failed flush fails them.
    bool FlushAround(size_t level, const std::vector<CSongInfo*>& copies);
    // The stem of a copy's name made from tags (template or title), or ""
    // when the copy keeps the source's file name; made by rules.
    std::string TagStem(const CSongInfo& song, NameRules rules) const;
    // The name of the group folder song goes into (before a refusal cleans
    // it, or Windows' rules do), made by rules.
    std::string GroupFolderName(const CSongInfo& song, NameRules rules) const;
    // The rules of the destination's names.
    NameRules Rules() const;
    // Copies song into folder; a copy written and not yet named is left in
    // pending (see CommitPending).
    int32_t CopySong(CSongInfo& song, const DestFolder& folder, int32_t& present, PendingCopy& pending);
    // One destination name and the numbered names after it: passes over
    // names an earlier song of this run took and names holding another song.
    FileResult CopyAs(CSongInfo& song, const DestFolder& folder, const std::string& name, int32_t& present,
                      PendingCopy& pending);
    // What to do with the name in folder for the song in hand.
    struct Verdict {
        enum Action { Take, Present, Pass, Fail } action = Pass;
        FileIdentity replaces; // Take: the file the copy may replace
        bool repair = false;   // Take: a damaged copy of this song
        std::string reason;    // Fail

        static Verdict Of(Action action) { return {action, {}, false, {}}; }
        static Verdict Taking(const FileIdentity& replaces, bool repair = false) { return {Take, replaces, repair, {}}; }
        static Verdict Failing(std::string reason) { return {Fail, {}, false, std::move(reason)}; }
    };
    Verdict Judge(const DestFolder& folder, const std::string& name);
    // Judge's verdict on this song's catalogued copy, unchanged since it was
    // made, with verify on: both files read and held to the record.
    Verdict VerifyOwnCopy(const DestFolder& folder, const std::string& name, const CopyRecord& record);
    // A name holding this song by today's rule: present, verified first when
    // asked, and recorded when the catalogue does not hold it yet.
    Verdict Present(const DestFolder& folder, const std::string& name, const std::optional<CopyRecord>& record,
                    const EntryFacts& entry);
    // Writes a copy, to be named by CommitPending, or (m_bCommitNow) names it at once.
    FileResult Write(const std::string& source, const DestFolder& folder, const std::string& name,
                     const FileIdentity& replaces, PendingCopy& pending);
    // The path below the destination that song's copy takes first, before a
    // clash is numbered or a refused name cleaned, made by rules (Earlier:
    // the names every copy had before names followed today's rules).
    std::string FirstCopyPath(const CSongInfo& song, NameRules rules) const;
    // Whether song's catalogued copy stands, unchanged and whole, at its
    // earlier path where that differs from the path today's rules give it
    // (the song's source is identified then).
    bool EarlierCopyHolds(const CSongInfo& song);
    // On a drive Windows uses, name as it is spelt in folder already (letter
    // case aside), or name when nothing there has it.
    std::string SpellingIn(const DestFolder& folder, const std::string& name);
    // Sets m_source for song.
    void IdentifySource(const CSongInfo& song);
    // The catalogue's name for name in folder: its path below the destination.
    std::string CopyPath(const DestFolder& folder, const std::string& name) const;
    // The record of a copy of the song in hand just made.
    CopyRecord RecordOf(const std::string& copyPath, const CopyFacts& made) const;
    // The copy of song is made: counts a repair, and keeps its record until
    // its name is durable.
    void Made(CSongInfo& song, bool repair, const std::string& copyPath, const CopyFacts& made);
    // The copies' names are durable: their records, and those of copies
    // found present, go into the catalogue.
    void KeepRecords(const std::vector<CSongInfo*>& copies);
    // Waits for the copy written last to be on disk, names it and counts its
    // song (adding it to its folder's copies); a name taken or refused meanwhile sends
    // the song through the copy again.
    void CommitPending();
    static const CSongInfo* NextSelected(const SongGroup& group, const CSongInfo* song);
    // The path of a folder key, and of a copy's name made from tags, in their
    // folder: the name cut to the name limit and cleaned of what can never be
    // in a name. 0 when there is no name to make (an empty title).
    int32_t MakeSafeFolderPath(const std::string& basePath, const std::string& folderName, std::string& path);
    int32_t MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path);
    // Counts a song; a failure with m_strReason, and folder when that folder
    // failed it. copyPath: the copy's path below the destination, when copied
    // or present.
    void Count(CSongInfo& song, int32_t copied, int32_t present, const std::string& copyPath = {},
               const std::string& folder = {});
    // A copy counted as made is not, after all: a failure with reason, its
    // folder's fault.
    void Uncount(CSongInfo* song, const std::string& reason, const std::string& folder);
    // Flushes folder so the copies made in it last; if that fails, those
    // copies count as failed after all. Gives true when flushed.
    bool Flush(const DestFolder& folder, const std::vector<CSongInfo*>& copies);

    std::unique_ptr<IFileLayer> m_ownedFiles;
    IFileLayer& m_files;
    std::atomic<int32_t>* m_pAbort = nullptr;
    const BackupRequest* m_pRequest = nullptr;
    BackupResult* m_pResult = nullptr;
    SongCategory m_category = SONG_CATEGORY_ARTIST;
    std::mutex m_resultLock;
    // The destination, opened once per run, or why it could not be.
    DestFolder m_destination;
    FileResult m_destinationOpened;
    // Copies made straight in the destination, flushed with it at the end.
    std::vector<CSongInfo*> m_destinationCopies;
    // Why the song in hand failed.
    std::string m_strReason;
    // The folder that could not be had, when that is why.
    std::string m_failedFolder;
    // The song in hand was given up half-way: it is not counted.
    bool m_bAbandoned = false;
    // Destination paths given out in this run, letter case folded (Folded),
    // since FAT destinations do not tell Intro.mp3 from intro.mp3.
    std::unordered_set<std::string> m_claimedPaths;
    // The path CopyAs claimed last.
    std::string m_lastClaim;
    // On a file system Windows uses: the spelling of each name standing in a
    // folder read so far and of each folder made in this run, by its path
    // with letter case folded (FoldedName). An NTFS drive mounted
    // case-sensitive would take Intro.mp3 beside intro.mp3, which Windows
    // cannot tell apart.
    std::unordered_map<std::string, std::string> m_spellings;
    std::unordered_set<std::string> m_listedFolders;
    // The catalogue of the destination, and where the sources lie.
    CopyCatalogue m_catalogue;
    SourceVolumes m_volumes;
    // The song in hand's source: its facts and identity (known when both
    // could be had).
    struct Source {
        std::string path;
        EntryFacts facts;
        SourceIdentity id;
        bool known = false;
    };
    Source m_source;
    // What the copy CopyAs made last was: a repair, under which path, holding what.
    bool m_bLastRepair = false;
    std::string m_lastCopyPath;
    CopyFacts m_lastMade;
    // Records of copies made, kept once their names are durable, and of
    // copies found present, kept with the next of those.
    std::unordered_map<const CSongInfo*, CopyRecord> m_unrecorded;
    std::vector<CopyRecord> m_presentRecords;
    // Paths already told as changed in this run.
    std::unordered_set<std::string> m_toldChanged;
    // The copy written last, on its way to disk while the next one is
    // written; its song is counted once it has its name.
    struct Pending {
        PendingCopy copy;
        CSongInfo* song = nullptr;
        const DestFolder* folder = nullptr;
        std::string claim;
        bool repair = false;
        std::string copyPath;
        Source source;
        std::vector<CSongInfo*>* copies = nullptr; // of its folder, where its song goes once named
    };
    Pending m_pending;
    // Copies take their names at once (a song sent through again).
    bool m_bCommitNow = false;
    // With a template: the folders entered, outermost first, each with the
    // copies made in it. A deque, so a folder stays where it is while deeper
    // ones come and go.
    struct TemplateFolder {
        std::string key;
        DestFolder folder;
        std::vector<CSongInfo*> copies;
    };
    std::deque<TemplateFolder> m_chain;
};
