#include "backup/ui/CBackupProgressDlg.h"
#include "backup/ui/BackupThread.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/Megabytes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>
#include <memory>

namespace {

// How often a stopping box looks whether the worker has ended.
constexpr auto kStopWatchStep = std::chrono::milliseconds(20);
// How long the copy in hand may go on after "中断" before its temporary file
// is removed from here: it checks between slices, so only a stalled read
// takes longer.
constexpr auto kAbandonGrace = std::chrono::milliseconds(500);

} // namespace

CBackupProgressDlg::CBackupProgressDlg(QWidget* owner, PosixFileLayer* files)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ownedFiles(files == nullptr ? std::make_unique<PosixFileLayer>() : nullptr),
      m_files(files != nullptr ? *files : *m_ownedFiles),
      m_engine(m_files),
      m_pStopWatch(new QTimer(this))
{
    // "中断" gives up the copy in hand, as a second signal does for the CLI.
    m_files.SetAbandonFlag(&m_bAbort);
    m_pStopWatch->setInterval(kStopWatchStep);
    connect(m_pStopWatch, &QTimer::timeout, this, &CBackupProgressDlg::WatchStop);

    setWindowTitle(QStringLiteral("バックアップ処理中"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(208), units.Y(132));

    m_pMessage = AddStaticText(this, units.Rect(61, 14, 85, 24),
                               QStringLiteral("バックアップ処理中です。\nしばらくお待ちください。"));
    AddStaticText(this, units.Rect(42, 42, 62, 8), QStringLiteral("対象曲数(サイズ) :"));
    AddStaticText(this, units.Rect(66, 62, 38, 8), QStringLiteral("終了曲数 :"));
    m_pTargetText = AddStaticText(this, units.Rect(113, 42, 50, 8), QString());
    m_pTargetText->setProperty("controlId", 1015);
    m_pDoneText = AddStaticText(this, units.Rect(113, 62, 53, 8), QString());
    m_pDoneText->setProperty("controlId", 1016);

    m_pBar = new QProgressBar(this);
    m_pBar->setProperty("controlId", 1017);
    m_pBar->setGeometry(units.Rect(33, 85, 144, 14));
    m_pBar->setTextVisible(false);

    m_pAbortButton = new QPushButton(QStringLiteral("中断"), this);
    m_pAbortButton->setProperty("controlId", 1);
    m_pAbortButton->setGeometry(units.Rect(78, 111, 50, 14));
    m_pAbortButton->setAutoDefault(false);
    connect(m_pAbortButton, &QPushButton::clicked, this, &CBackupProgressDlg::OnOK);
}

int CBackupProgressDlg::DoModal()
{
    OnInitDialog();
    const int result = exec();
    if (m_worker.IsRunning()) {
        // exec ended from outside (the application quitting, the box hidden)
        // while the worker still runs: nobody can press "中断" any more, so
        // stop the run, giving up the song in hand.
        m_bAbort.store(1);
    }
    m_worker.End();
    m_pStopWatch->stop();
    return result;
}

void CBackupProgressDlg::OnInitDialog()
{
    // A 32-bit count, but the size in MB from the whole 64-bit total.
    SetStaticText(m_pTargetText, QStringLiteral("%1 (%2MB)")
                                     .arg(QString::number(m_pRequest->songCount),
                                          QString::number(ToMegabytes(m_pRequest->totalSize))));
    m_pBar->setRange(0, m_pRequest->songCount);
    m_pBar->setValue(0);
    UpdateProgress();

    m_bAbort.store(0);
    auto args = std::make_unique<BackupThreadArgs>(
        BackupThreadArgs{&m_engine, &m_bAbort, m_pRequest, m_pResult, m_pGroups});
    if (m_worker.Start([worker = args.get()] { BackupThreadProc(worker); }))
        args.release(); // BackupThreadProc frees it
    // No worker: the first tick closes the box with nothing done.
}

void CBackupProgressDlg::UpdateProgress()
{
    const int32_t processed = m_pResult->processed.load();
    SetStaticText(m_pDoneText, QString::number(processed));
    m_pBar->setValue(processed);
}

void CBackupProgressDlg::OnOK()
{
    if (m_bAbort.load() == 1)
        return;
    m_bAbort.store(1);
    m_abortedAt = std::chrono::steady_clock::now();
    // The box answers at once and goes on painting while the worker stops.
    SetStaticText(m_pMessage, QStringLiteral("中断しています。\nしばらくお待ちください。"));
    m_pAbortButton->setEnabled(false);
    m_pStopWatch->start();
    WatchStop();
}

void CBackupProgressDlg::WatchStop()
{
    if (m_worker.IsRunning()) {
        if (!m_bInFlightRemoved && std::chrono::steady_clock::now() - m_abortedAt > kAbandonGrace) {
            // Stuck in a read of the source: its temporary file goes now,
            // and the copy can never take its name.
            m_bInFlightRemoved = true;
            m_files.RemoveCopyInFlight();
        }
        return;
    }
    m_pStopWatch->stop();
    m_worker.End();
    accept();
}

void CBackupProgressDlg::reject() {}

void CBackupProgressDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter aborts, as the button carries the OK id; the button itself is
    // not the default one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CBackupProgressDlg::timerEvent(QTimerEvent* event)
{
    if (!m_worker.IsTick(*event)) {
        QDialog::timerEvent(event);
        return;
    }
    if (m_worker.IsRunning()) {
        UpdateProgress();
        return;
    }
    // The display is not refreshed a last time: the result dialog shows the
    // final counts.
    m_worker.End();
    accept();
}
