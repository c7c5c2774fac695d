#pragma once

#include "backup/BackupCheck.h"
#include "platform/ui/WorkerThread.h"

#include <QDialog>

#include <atomic>
#include <cstdint>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTimerEvent;

// The modal box shown while a backup folder is checked: a worker thread runs
// the check, a 500 ms poll shows the copy in hand ("確認中 : NAME") and a bar
// over the bytes checked, and closes the box once the worker has ended.
// "中断" (or Enter) sets the stop flag: the box says so at once and keeps
// painting, the check ends between two pieces of the copy in hand, and the
// box closes as soon as the worker has ended. Escape and the close box do
// nothing.
class CVerifyProgressDlg : public QDialog {
    Q_OBJECT

public:
    explicit CVerifyProgressDlg(QWidget* owner);

    // Runs the check and returns once the worker has ended and been joined.
    // QDialog::Accepted when the check ended or was stopped; Rejected when
    // the box was closed from outside, which also stops the check.
    int DoModal();

    // Escape and the close box: the box can be left only through the end of
    // its worker or through "中断".
    void reject() override;

    // Set by the creator before DoModal; borrowed. m_pCheck is open and
    // watches m_pStop; m_pResult gets what it found (a stop before any copy
    // when no worker could be started).
    BackupCheck* m_pCheck = nullptr;
    std::atomic<int32_t>* m_pStop = nullptr;
    CheckResult* m_pResult = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnInitDialog();
    void UpdateProgress();
    void OnOK();
    // While stopping: closes the box once the worker has ended.
    void WatchStop();

    QTimer* m_pStopWatch;
    QLabel* m_pMessage;
    QLabel* m_pCopyText;
    QProgressBar* m_pBar;
    QPushButton* m_pAbortButton;
    // Last, so it joins a worker before anything the worker touches goes.
    WorkerThread m_worker{*this};
};
