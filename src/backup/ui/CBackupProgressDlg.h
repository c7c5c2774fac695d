#pragma once

#include "backup/BackupRecords.h"
#include "backup/CBackupEngine.h"
#include "browse/SongGrouping.h"
#include "platform/FileLayer.h"
#include "platform/ui/WorkerThread.h"

#include <QDialog>

#include <atomic>
#include <cstdint>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QTimerEvent;

// The modal box shown while a backup runs: a worker thread runs the engine
// over the groups, a 500 ms poll shows how many songs are done and closes
// the box once the worker has ended. "中断" (or Enter) stops the run after the
// song in hand and waits for it; Escape and the close box do nothing.
class CBackupProgressDlg : public QDialog {
    Q_OBJECT

public:
    // files, when given, is what the engine copies through instead of the
    // system's files; it must outlive the dialog.
    explicit CBackupProgressDlg(QWidget* owner, IFileLayer* files = nullptr);

    // Runs the backup and returns once the worker has ended and been joined,
    // so the request, the result and the groups may then be freed.
    // QDialog::Accepted when the run ended or was aborted; Rejected when the
    // box was closed from outside, which also stops the run.
    int DoModal();

    // Escape and the close box: the box can be left only through the end of
    // its worker or through "中断".
    void reject() override;

    // Set by the creator before DoModal; borrowed.
    const BackupRequest* m_pRequest = nullptr;
    BackupResult* m_pResult = nullptr;
    const SongGroupList* m_pGroups = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnInitDialog();
    void UpdateProgress();
    void OnOK();

    CBackupEngine m_engine;
    std::atomic<int32_t> m_bAbort{0};
    QLabel* m_pTargetText;
    QLabel* m_pDoneText;
    QProgressBar* m_pBar;
    // Last, so it joins a worker before anything the worker touches goes.
    WorkerThread m_worker{*this};
};
