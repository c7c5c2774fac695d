#include "search/ui/CSearchProgressDlg.h"

#include "messages/ui/AppMessages.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/UserPrompts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <qdrawutil.h>

#include <memory>
#include <vector>

namespace {

// Width of the raised edge the box draws around its client area, since it
// has no window frame of its own.
constexpr int kFrameWidth = 2;
constexpr auto kBatchInterval = std::chrono::milliseconds(50);
constexpr int32_t kBatchSongs = 256;
// Folders named in the message box; the rest are counted.
constexpr size_t kUnreadableShown = 20;

// The part of the owner the box is placed in: a main window's menu bar lies
// outside its client area, so the client area starts at its central widget.
QWidget* ClientArea(QWidget* owner)
{
    if (const auto* frame = qobject_cast<QMainWindow*>(owner); frame != nullptr && frame->centralWidget() != nullptr)
        return frame->centralWidget();
    return owner;
}

} // namespace

CSearchProgressDlg::CSearchProgressDlg(CSongList* songs, const std::string* root, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_pSongs(songs), m_pRoot(root)
{
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(169) + 2 * kFrameWidth, units.Y(89) + 2 * kFrameWidth);

    m_pMessage = AddStaticText(this, units.Rect(40, 10, 88, 27).translated(kFrameWidth, kFrameWidth),
                               QStringLiteral("MP3ファイルを検索中です。\nしばらくお待ちください。"));
    m_pMessage->setProperty("controlId", 1001);
    AddStaticText(this, units.Rect(41, 42, 50, 8).translated(kFrameWidth, kFrameWidth), QStringLiteral("発見した曲数 :"));
    m_pCountText = AddStaticText(this, units.Rect(96, 42, 46, 13).translated(kFrameWidth, kFrameWidth), QStringLiteral("0"));
    m_pCountText->setProperty("controlId", 1019);

    auto* abort = new QPushButton(QStringLiteral("中断"), this);
    abort->setProperty("controlId", 1);
    abort->setGeometry(units.Rect(59, 68, 50, 14).translated(kFrameWidth, kFrameWidth));
    abort->setDefault(true);
    connect(abort, &QPushButton::clicked, this, &CSearchProgressDlg::OnOK);
}

int CSearchProgressDlg::DoModal()
{
    OnInitDialog();
    const int result = exec();
    if (m_worker.IsRunning()) {
        // exec ended from outside (the application quitting, the box hidden)
        // while the worker still runs. Nobody can press "中断" any more, so
        // stop the walk; the worker never waits for the box, so it ends.
        m_pSongs->m_bAbort.store(1);
    }
    m_worker.End();
    ShowCount(); // the last batch
    // Not when the box was closed from outside: the application is going.
    if (result == QDialog::Accepted && m_bSearched)
        ShowUnreadable();
    return result;
}

void CSearchProgressDlg::ShowUnreadable()
{
    const std::vector<UnreadableFolder>& folders = m_pSongs->GetUnreadable();
    if (folders.empty())
        return;
    QString text = QStringLiteral("読めないフォルダが %1 個ありました。これらのフォルダの曲は検索されていません。\n")
                       .arg(folders.size());
    for (size_t i = 0; i < folders.size() && i < kUnreadableShown; ++i)
        text += QStringLiteral("\n%1 : %2").arg(QString::fromStdString(folders[i].path),
                                                QString::fromStdString(folders[i].reason));
    if (folders.size() > kUnreadableShown)
        text += QStringLiteral("\nほか %1 個").arg(folders.size() - kUnreadableShown);
    UserPrompts().ShowMessage(parentWidget(), text, QString(), PromptButtons::Ok, PromptIcon::Warning);
}

void CSearchProgressDlg::OnInitDialog()
{
    m_nFound = 0;
    m_bSearched = false;
    m_nReported.store(0);
    m_bBatchPosted.store(false);
    m_lastBatch = {};
    m_nLastBatch = 0;
    m_pCountText->setText(QString::number(m_nFound));
    if (QWidget* client = ClientArea(parentWidget()))
        move(client->mapToGlobal(QPoint(0, 0)));

    m_pSongs->m_bAbort.store(0);
    auto params = std::make_unique<SearchThreadParams>(SearchThreadParams{this, m_pSongs, m_pRoot});
    // The poll would close the box within half a second of the worker's
    // end; a tick then closes it at once. The box is joined with the worker
    // before it can go.
    if (m_worker.Start([worker = params.get()] { SearchThreadProc(worker); },
                       [this] { QMetaObject::invokeMethod(this, [this] { PollWorker(); }, Qt::QueuedConnection); })) {
        params.release(); // the worker frees it
        m_bSearched = true;
    }
    // No worker: the first tick closes the box and the list stays as it was.
}

void CSearchProgressDlg::SearchThreadProc(SearchThreadParams* params)
{
    const std::string root = *params->root;
    CSearchProgressDlg* dialog = params->dialog;
    CSongList* songs = params->songs;
    delete params;
    songs->Search(root, dialog);
}

void CSearchProgressDlg::OnSongFound(CSongInfo*)
{
    const int32_t reported = m_nReported.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto now = std::chrono::steady_clock::now();
    if (reported - m_nLastBatch < kBatchSongs && now - m_lastBatch < kBatchInterval)
        return;
    // One batch on its way at a time; it shows the count when it arrives.
    if (m_bBatchPosted.exchange(true))
        return;
    m_lastBatch = now;
    m_nLastBatch = reported;
    PostAppMessage<SearchFoundMessage>(this, {});
}

void CSearchProgressDlg::OnSearchFound()
{
    m_bBatchPosted.store(false);
    ShowCount();
}

void CSearchProgressDlg::ShowCount()
{
    const int32_t reported = m_nReported.load(std::memory_order_relaxed);
    if (reported == m_nFound)
        return;
    m_nFound = reported;
    m_pCountText->setText(QString::number(m_nFound));
}

void CSearchProgressDlg::OnOK()
{
    m_pSongs->m_bAbort.store(1);
    SetStaticText(m_pMessage, QStringLiteral("中断しています。\nしばらくお待ちください。"));
}

void CSearchProgressDlg::reject() {}

bool CSearchProgressDlg::event(QEvent* event)
{
    if (event->type() == SearchFoundMessage::kType) {
        OnSearchFound();
        return true;
    }
    return QDialog::event(event);
}

void CSearchProgressDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void CSearchProgressDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette());
}

void CSearchProgressDlg::timerEvent(QTimerEvent* event)
{
    if (!m_worker.IsTick(*event)) {
        QDialog::timerEvent(event);
        return;
    }
    PollWorker();
}

void CSearchProgressDlg::PollWorker()
{
    // Only while the poll runs: a late tick after the box closed does nothing.
    if (!m_worker.IsPolling())
        return;
    if (m_worker.IsRunning()) {
        ShowCount(); // a quiet stretch of the walk still shows the latest count
        return;
    }
    m_worker.End();
    ShowCount();
    accept();
}
