#pragma once

#include "backup/BackupRecords.h"
#include "backup/BackupRun.h"
#include "platform/PosixFileLayer.h"
#include "platform/ui/WorkerThread.h"
#include "songs/SongGrouping.h"

#include <QDialog>

#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTimerEvent;

// The modal box shown while a backup runs: a worker thread runs the backup
// (BackupRun: the copies, then the playlists when asked) over the groups, a
// 500 ms poll shows how many songs are done and closes the box once the
// worker has ended; under them the copy in hand, its bytes and a bar of its
// own move within a large song. "中断" (or Enter) stops the run: the box says so at once
// and keeps painting, the copy in hand is given up between two slices (its
// temporary file removed, the song not counted), no playlist is written, and
// the box closes as soon as the worker has ended. A copy stuck in a read that
// does not return has its temporary file removed after half a second; the
// box then waits for the read. Escape and the close box do nothing.
class CBackupProgressDlg : public QDialog {
    Q_OBJECT

public:
    // files, when given, is what the backup copies through instead of the
    // system's files; it must outlive the dialog.
    explicit CBackupProgressDlg(QWidget* owner, PosixFileLayer* files = nullptr);

    // Runs the backup and returns once the worker has ended and been joined,
    // so the request, the result and the groups may then be freed.
    // QDialog::Accepted when the run ended or was aborted; Rejected when the
    // box was closed from outside, which also stops the run.
    int DoModal();

    // Escape and the close box: the box can be left only through the end of
    // its worker or through "中断".
    void reject() override;

    // Set by the creator before DoModal; borrowed. m_pPlaylists: the iPod's
    // playlists, written after the copies when the request asks (none when
    // not set).
    const BackupRequest* m_pRequest = nullptr;
    BackupResult* m_pResult = nullptr;
    const SongGroupList* m_pGroups = nullptr;
    const std::vector<SongPlaylist>* m_pPlaylists = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnInitDialog();
    void UpdateProgress();
    // The copy in hand: "コピー中 : NAME (done / size MB)" and its bar.
    void ShowFileInHand(const BackupProgress& progress);
    void OnOK();
    // While stopping: closes the box once the worker has ended.
    void WatchStop();

    PosixFileLayer* m_pFiles;
    const std::vector<SongPlaylist> m_noPlaylists;
    std::optional<BackupRun> m_run;
    QTimer* m_pStopWatch;
    QLabel* m_pMessage;
    QPushButton* m_pAbortButton;
    QLabel* m_pTargetText;
    QLabel* m_pDoneText;
    QProgressBar* m_pBar;
    QLabel* m_pFileText;
    QProgressBar* m_pFileBar;
    // Last, so it joins a worker before anything the worker touches goes.
    WorkerThread m_worker{*this};
};
