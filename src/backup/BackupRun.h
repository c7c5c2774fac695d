#pragma once

#include "backup/BackupRecords.h"
#include "backup/BackupTarget.h"
#include "backup/CBackupEngine.h"
#include "backup/PlaylistFiles.h"
#include "platform/PosixFileLayer.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How far a backup has come, for a front end to show.
struct BackupProgress {
    int32_t songsDone = 0;
    int32_t songs = 0;
    uint64_t bytesDone = 0;
    uint64_t bytes = 0;
    double bytesPerSecond = 0; // the rate copies are written at
    std::string fileInHand;    // the file name of the copy in hand, or of the last one
    uint64_t fileBytesDone = 0; // of that copy, at most fileBytes
    uint64_t fileBytes = 0;     // its source's size
};

// One backup, as both front ends run it: the request's selected songs of the
// groups copied into its destination (opened once, with its catalogue), then,
// when asked and not stopped (nor ended by a destination that took no
// more), the playlists written through that same
// folder (told in the result's playlists). Execute runs on a worker thread; the front end meanwhile reads
// Progress, and may Stop the run after the copy in hand or GiveUp that copy
// too. All it borrows must outlive Execute.
class BackupRun {
public:
    // Copies through files (the system's own when nullptr), which must
    // outlive the run.
    BackupRun(const BackupRequest& request, BackupResult& result, const SongGroupList& groups,
              const std::vector<SongPlaylist>& playlists, PosixFileLayer* files = nullptr);
    // Copies nothing: plans through plan (a dry run), which must outlive the run.
    BackupRun(const BackupRequest& request, BackupResult& result, const SongGroupList& groups,
              const std::vector<SongPlaylist>& playlists, IFileLayer& plan);
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;

    // The backup, start to end. A run stopped before it starts copies nothing.
    void Execute();

    BackupProgress Progress() const;

    // Stops after the copy in hand.
    void Stop() { m_stop.store(1); }
    // Stops at once: the copy in hand is given up between two of its slices,
    // its temporary file removed, and its song not counted.
    void GiveUp();
    // What sets these flags from a signal handler: 1 in the first is Stop, in
    // the second GiveUp.
    std::atomic<int32_t>& StopFlag() { return m_stop; }
    std::atomic<int32_t>& GiveUpFlag() { return m_giveUp; }
    bool Stopped() const { return m_stop.load() != 0; }

    // For the front end's poll while Execute runs, once the copy in hand was
    // given up (and from the front end's thread only): when the
    // run has not let it go within a grace (it checks between slices, so
    // only a read of the source that does not return takes longer), removes
    // its temporary file from here, and that of a copy written but not yet
    // named, so none can ever take its name. True the one time it did so.
    bool RemoveStalledCopy();

    // While held, the run changes nothing in the result.
    std::unique_lock<std::mutex> HoldResult() { return m_engine.HoldResult(); }

private:
    // Says in the result whether the run was stopped and what it left untried.
    void TellEnd();

    const BackupRequest& m_request;
    BackupResult& m_result;
    const SongGroupList& m_groups;
    const std::vector<SongPlaylist>& m_playlistsOfLibrary;
    std::unique_ptr<PosixFileLayer> m_ownedFiles;
    IFileLayer& m_files;
    // The layer that writes, which can give up a copy; none in a dry run.
    PosixFileLayer* m_pWriter;
    CopyProgress m_copying;
    CBackupEngine m_engine;
    BackupTarget m_target;
    std::atomic<int32_t> m_stop{0};
    std::atomic<int32_t> m_giveUp{0};
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    // Since when the front end has seen the copy in hand given up.
    std::chrono::steady_clock::time_point m_givenUpAt{};
    bool m_bStalledRemoved = false;
};
