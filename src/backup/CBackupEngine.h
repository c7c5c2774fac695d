#pragma once

#include "backup/BackupRecords.h"
#include "browse/SongGrouping.h"
#include "platform/FileLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

// Copies the selected songs of a group list into the destination of a
// request, counting every song as copied, present or failed. Names made from
// tag texts are always single, safe names inside the destination, and no two
// songs of one run end up under one name.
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
    // Always gives 1.
    int32_t Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
                const SongGroupList& groups);

private:
    int32_t BackupGroup(const SongGroup& group);
    // 1 when the folder of the group is ready at folder.
    int32_t PrepareFolder(const CSongInfo& song, std::string& folder);
    int32_t CopySong(CSongInfo& song, const std::string& folder, int32_t& present);
    // One attempt at a destination name: the existence test, then the copy.
    FileOutcome CopyAs(CSongInfo& song, const std::string& folder, const std::string& name, int32_t& present);
    int32_t MakeSafeFolderPath(const std::string& basePath, const std::string& folderName, std::string& path);
    int32_t MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path);
    // folder/name, numbered when an earlier song of this run took that name.
    std::string ClaimPath(const std::string& folder, const std::string& name);
    void Count(CSongInfo& song, int32_t copied, int32_t present);

    std::unique_ptr<IFileLayer> m_ownedFiles;
    IFileLayer& m_files;
    std::atomic<int32_t>* m_pAbort = nullptr;
    const BackupRequest* m_pRequest = nullptr;
    BackupResult* m_pResult = nullptr;
    const SongGroupList* m_pGroups = nullptr;
    SongCategory m_category = SONG_CATEGORY_ARTIST;
    // Destination paths given out in this run, letter case folded, since FAT
    // destinations do not tell Intro.mp3 from intro.mp3.
    std::unordered_set<std::string> m_claimedPaths;
};

// What the backup worker thread gets; the worker deletes it when done.
struct BackupThreadArgs {
    CBackupEngine* engine;
    std::atomic<int32_t>* abort;
    const BackupRequest* request;
    BackupResult* result;
    const SongGroupList* groups;
};

// The backup worker: runs the engine, deletes args, gives 0.
int BackupThreadProc(BackupThreadArgs* args);
