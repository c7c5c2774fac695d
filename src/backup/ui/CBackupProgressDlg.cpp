#include "backup/ui/CBackupProgressDlg.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/Megabytes.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>

namespace {

// How often a stopping box looks whether the worker has ended.
constexpr auto kStopWatchStep = std::chrono::milliseconds(20);
// The copy's bar counts in thousandths: a song's bytes may pass an int.
constexpr int kFileBarSteps = 1000;

} // namespace

CBackupProgressDlg::CBackupProgressDlg(QWidget* owner, PosixFileLayer* files)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_pFiles(files),
      m_pStopWatch(new QTimer(this))
{
    m_pStopWatch->setInterval(kStopWatchStep);
    connect(m_pStopWatch, &QTimer::timeout, this, &CBackupProgressDlg::WatchStop);

    setWindowTitle(QStringLiteral("バックアップ処理中"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(208), units.Y(156));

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

    // The copy in hand, under the songs: a name too long is cut in its
    // middle, whole as a tooltip.
    m_pFileText = AddStaticText(this, units.Rect(20, 106, 168, 8), QString());
    m_pFileText->setProperty("controlId", 1018);
    m_pFileText->setTextFormat(Qt::PlainText);
    m_pFileBar = new QProgressBar(this);
    m_pFileBar->setProperty("controlId", 1020);
    m_pFileBar->setGeometry(units.Rect(33, 117, 144, 8));
    m_pFileBar->setTextVisible(false);
    m_pFileBar->setRange(0, kFileBarSteps);

    m_pAbortButton = new QPushButton(QStringLiteral("中断"), this);
    m_pAbortButton->setProperty("controlId", 1);
    m_pAbortButton->setGeometry(units.Rect(78, 135, 50, 14));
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
        m_run->GiveUp();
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
    m_run.emplace(*m_pRequest, *m_pResult, *m_pGroups, m_pPlaylists != nullptr ? *m_pPlaylists : m_noPlaylists,
                  m_pFiles);
    UpdateProgress();

    m_worker.Start([this] { m_run->Execute(); });
    // No worker: the first tick closes the box with nothing done.
}

void CBackupProgressDlg::UpdateProgress()
{
    const BackupProgress progress = m_run->Progress();
    SetStaticText(m_pDoneText, QString::number(progress.songsDone));
    m_pBar->setValue(progress.songsDone);
    ShowFileInHand(progress);
}

void CBackupProgressDlg::ShowFileInHand(const BackupProgress& progress)
{
    if (progress.fileInHand.empty()) {
        m_pFileText->clear();
        m_pFileBar->setValue(0);
        return;
    }
    const QString name = QString::fromStdString(progress.fileInHand);
    const QString before = QStringLiteral("コピー中 : ");
    const QString after = QStringLiteral(" (%1 / %2 MB)")
                              .arg(QString::number(ToMegabytes(progress.fileBytesDone)),
                                   QString::number(ToMegabytes(progress.fileBytes)));
    const QFontMetrics metrics = m_pFileText->fontMetrics();
    const int room = m_pFileText->width() - metrics.horizontalAdvance(before + after);
    m_pFileText->setText(before + metrics.elidedText(name, Qt::ElideMiddle, room) + after);
    m_pFileText->setToolTip(name);
    m_pFileBar->setValue(progress.fileBytes == 0
                             ? 0
                             : static_cast<int>(progress.fileBytesDone * kFileBarSteps / progress.fileBytes));
}

void CBackupProgressDlg::OnOK()
{
    if (m_run->Stopped())
        return;
    // "中断" gives up the copy in hand, as a second signal does for the CLI.
    m_run->GiveUp();
    // The box answers at once and goes on painting while the worker stops.
    SetStaticText(m_pMessage, QStringLiteral("中断しています。\nしばらくお待ちください。"));
    m_pAbortButton->setEnabled(false);
    m_pStopWatch->start();
    WatchStop();
}

void CBackupProgressDlg::WatchStop()
{
    if (m_worker.IsRunning()) {
        // Stuck in a read of the source, the copy's temporary file goes,
        // and the copy can never take its name.
        m_run->RemoveStalledCopy();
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
