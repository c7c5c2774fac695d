#include "backup/BackupRun.h"

#include <algorithm>
#include <utility>

namespace {

// How long the copy in hand may go on after it was given up before its
// temporary file is removed from outside: it checks between slices, so only
// a stalled read takes longer.
constexpr auto kAbandonGrace = std::chrono::milliseconds(500);

} // namespace

BackupRun::BackupRun(const BackupRequest& request, BackupResult& result, const SongGroupList& groups,
                     const std::vector<SongPlaylist>& playlists, PosixFileLayer* files)
    : m_request(request), m_result(result), m_groups(groups), m_playlistsOfLibrary(playlists),
      m_ownedFiles(files == nullptr ? std::make_unique<PosixFileLayer>() : nullptr),
      m_files(files != nullptr ? *files : *m_ownedFiles), m_pWriter(files != nullptr ? files : m_ownedFiles.get()),
      m_engine(m_files)
{
    m_pWriter->SetAbandonFlag(&m_giveUp);
    m_pWriter->SetProgress(&m_copying);
}

BackupRun::BackupRun(const BackupRequest& request, BackupResult& result, const SongGroupList& groups,
                     const std::vector<SongPlaylist>& playlists, IFileLayer& plan)
    : m_request(request), m_result(result), m_groups(groups), m_playlistsOfLibrary(playlists), m_files(plan),
      m_pWriter(nullptr), m_engine(m_files)
{
}

void BackupRun::Execute()
{
    // A stop that came before the start (a signal during the search).
    if (Stopped()) {
        TellEnd();
        return;
    }
    m_target.Open(m_files, m_request.destination);
    m_engine.Run(m_stop, m_request, m_result, m_groups, m_target);
    // After the copies, so the playlists hold what this run backed up; a
    // dry run writes none, nor does a run stopped by the user or by a
    // destination that took no more.
    if (m_request.playlists != 0 && m_pWriter != nullptr && !Stopped() && m_result.stopReason.empty()) {
        // Once the engine is done with the result, so outside its lock.
        m_result.playlists = m_target.opened.Ok() ? WritePlaylistFiles(m_files, m_target.folder, m_target.catalogue,
                                                                       m_playlistsOfLibrary, m_result)
                                                  : PlaylistFilesResult{{}, 0, m_target.opened.reason};
    }
    m_target.Close();
    TellEnd();
}

void BackupRun::TellEnd()
{
    const auto held = HoldResult();
    m_result.stopped = Stopped();
    m_result.notTried = SongsNotTried(m_request, m_result);
}

BackupProgress BackupRun::Progress() const
{
    BackupProgress progress;
    progress.songsDone = m_result.processed.load();
    progress.songs = m_request.songCount;
    progress.bytes = m_request.totalSize;
    // A failed copy's bytes count twice: the whole stays at most the total.
    progress.bytesDone = std::min(progress.bytes, m_result.passedBytes.load() + m_copying.Bytes());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_started;
    if (elapsed.count() > 0)
        progress.bytesPerSecond = static_cast<double>(m_copying.Bytes()) / elapsed.count();
    CopyProgress::File inHand = m_copying.InHand();
    progress.fileInHand = std::move(inHand.name);
    progress.fileBytes = inHand.bytes;
    // A source that grew while copied gives a byte more than its size.
    progress.fileBytesDone = std::min(inHand.bytesDone, inHand.bytes);
    return progress;
}

void BackupRun::GiveUp()
{
    m_stop.store(1);
    m_giveUp.store(1);
}

bool BackupRun::RemoveStalledCopy()
{
    if (m_bStalledRemoved || m_pWriter == nullptr || m_giveUp.load() == 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_givenUpAt == std::chrono::steady_clock::time_point{})
        m_givenUpAt = now;
    if (now - m_givenUpAt <= kAbandonGrace)
        return false;
    m_pWriter->RemoveCopyInFlight();
    m_bStalledRemoved = true;
    return true;
}
