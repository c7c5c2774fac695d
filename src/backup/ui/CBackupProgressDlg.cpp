#include "backup/ui/CBackupProgressDlg.h"
#include "backup/ui/BackupThread.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/Megabytes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr auto kAbortWaitStep = std::chrono::milliseconds(100);

CBackupEngine MakeEngine(IFileLayer* files)
{
    if (files != nullptr)
        return CBackupEngine(*files);
    return CBackupEngine();
}

} // namespace

CBackupProgressDlg::CBackupProgressDlg(QWidget* owner, IFileLayer* files)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_engine(MakeEngine(files))
{
    setWindowTitle(QStringLiteral("バックアップ処理中"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(208), units.Y(132));

    AddStaticText(this, units.Rect(61, 14, 85, 24),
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

    auto* abort = new QPushButton(QStringLiteral("中断"), this);
    abort->setProperty("controlId", 1);
    abort->setGeometry(units.Rect(78, 111, 50, 14));
    abort->setAutoDefault(false);
    connect(abort, &QPushButton::clicked, this, &CBackupProgressDlg::OnOK);
}

int CBackupProgressDlg::DoModal()
{
    OnInitDialog();
    const int result = exec();
    if (m_worker.IsRunning()) {
        // exec ended from outside (the application quitting, the box hidden)
        // while the worker still runs: nobody can press "中断" any more, so
        // stop the run after the song in hand.
        m_bAbort.store(1);
    }
    m_worker.End();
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
    m_bAbort.store(1);
    // Waits on this thread without serving events, so the box does not
    // repaint until the copy in progress has finished. The worker never
    // waits for this thread, so the wait always ends.
    do
        std::this_thread::sleep_for(kAbortWaitStep);
    while (m_worker.IsRunning());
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
