#include "backup/ui/CVerifyProgressDlg.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"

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
// The bar counts in thousandths: the bytes may pass an int.
constexpr int kBarSteps = 1000;

} // namespace

CVerifyProgressDlg::CVerifyProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_pStopWatch(new QTimer(this))
{
    m_pStopWatch->setInterval(kStopWatchStep);
    connect(m_pStopWatch, &QTimer::timeout, this, &CVerifyProgressDlg::WatchStop);

    setWindowTitle(QStringLiteral("バックアップを確認"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(208), units.Y(104));

    m_pMessage = AddStaticText(this, units.Rect(49, 14, 110, 24),
                               QStringLiteral("バックアップを確認しています。\nしばらくお待ちください。"));
    m_pMessage->setProperty("controlId", 1019);
    // A name too long is cut in its middle, whole as a tooltip.
    m_pCopyText = AddStaticText(this, units.Rect(20, 44, 168, 8), QString());
    m_pCopyText->setProperty("controlId", 1018);
    m_pCopyText->setTextFormat(Qt::PlainText);

    m_pBar = new QProgressBar(this);
    m_pBar->setProperty("controlId", 1017);
    m_pBar->setGeometry(units.Rect(33, 58, 144, 14));
    m_pBar->setTextVisible(false);
    m_pBar->setRange(0, kBarSteps);

    m_pAbortButton = new QPushButton(QStringLiteral("中断"), this);
    m_pAbortButton->setProperty("controlId", 1);
    m_pAbortButton->setGeometry(units.Rect(78, 82, 50, 14));
    m_pAbortButton->setAutoDefault(false);
    connect(m_pAbortButton, &QPushButton::clicked, this, &CVerifyProgressDlg::OnOK);
}

int CVerifyProgressDlg::DoModal()
{
    OnInitDialog();
    const int result = exec();
    // exec ended from outside (the application quitting, the box hidden)
    // while the worker still runs: nobody can press "中断" any more.
    if (m_worker.IsRunning())
        m_pStop->store(1);
    m_worker.End();
    m_pStopWatch->stop();
    return result;
}

void CVerifyProgressDlg::OnInitDialog()
{
    // What stands when no worker runs: nothing checked.
    *m_pResult = CheckResult{};
    m_pResult->stopped = true;
    m_pResult->notChecked = m_pCheck->Progress().copies;
    UpdateProgress();
    m_worker.Start([this] { *m_pResult = m_pCheck->Execute(); });
    // No worker: the first tick closes the box with nothing done.
}

void CVerifyProgressDlg::UpdateProgress()
{
    const CheckProgress progress = m_pCheck->Progress();
    // The bytes when the copies hold any, else the copies.
    if (progress.bytes > 0)
        m_pBar->setValue(static_cast<int>(progress.bytesDone * kBarSteps / progress.bytes));
    else
        m_pBar->setValue(progress.copies == 0 ? 0 : progress.copiesDone * kBarSteps / progress.copies);
    if (progress.copyInHand.empty()) {
        m_pCopyText->clear();
        return;
    }
    const QString name = QString::fromStdString(progress.copyInHand);
    const QString before = QStringLiteral("確認中 : ");
    const QFontMetrics metrics = m_pCopyText->fontMetrics();
    const int room = m_pCopyText->width() - metrics.horizontalAdvance(before);
    m_pCopyText->setText(before + metrics.elidedText(name, Qt::ElideMiddle, room));
    m_pCopyText->setToolTip(name);
}

void CVerifyProgressDlg::OnOK()
{
    if (m_pStop->load() != 0)
        return;
    m_pStop->store(1);
    // The box answers at once and goes on painting while the worker stops.
    SetStaticText(m_pMessage, QStringLiteral("中断しています。\nしばらくお待ちください。"));
    m_pAbortButton->setEnabled(false);
    m_pStopWatch->start();
    WatchStop();
}

void CVerifyProgressDlg::WatchStop()
{
    if (m_worker.IsRunning())
        return;
    m_pStopWatch->stop();
    m_worker.End();
    accept();
}

void CVerifyProgressDlg::reject() {}

void CVerifyProgressDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter stops, as the button carries the OK id; the button itself is
    // not the default one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVerifyProgressDlg::timerEvent(QTimerEvent* event)
{
    if (!m_worker.IsTick(*event)) {
        QDialog::timerEvent(event);
        return;
    }
    if (m_worker.IsRunning()) {
        UpdateProgress();
        return;
    }
    m_worker.End();
    accept();
}
