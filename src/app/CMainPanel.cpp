/*
 * Lays the browse frame out above the control strip and runs the work they ask for. Requests to
 * search, to back up or to change the selection totals arrive as custom events in event(), which
 * unpacks the payload, drives the browse frame and hands totals back to the strip. A backup, and a
 * check of one, run inside modal dialogs that borrow pointers to locals of the calling method, so
 * those locals must outlive the dialogs. The menu commands for search and backup go through the
 * strip's own button handlers.
 */
#include "app/CMainPanel.h"

#include "app/CControlPane.h"
#include "backup/BackupCheck.h"
#include "backup/BackupRecords.h"
#include "backup/CopyPreview.h"
#include "backup/ui/CBackupProgressDlg.h"
#include "backup/ui/CBackupResultDlg.h"
#include "backup/ui/CVerifyProgressDlg.h"
#include "backup/ui/CVerifyResultDlg.h"
#include "backup/ui/RememberedChoices.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"
#include "browse/ui/CTarvo_KindWnd.h"
#include "messages/ui/AppMessages.h"
#include "platform/ui/UserPrompts.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

CMainPanel::CMainPanel(IDriveQuery& drives, QWidget* parent)
    : QFrame(parent), m_pBrowseFrame(new CTarvo_DispFrame(this)), m_pControlPane(new CControlPane(drives, this))
{
    setProperty("controlId", 1);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    // Without auto fill the white Window colour set below would not be painted.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    m_pControlPane->setProperty("controlId", 2);
    // The source the last search started from; the backup's example song.
    const SearchChoices source = LoadSearchChoices();
    m_pControlPane->ShowSource(source.device, source.folder);
    // The callback reads the browse frame whenever it is called, so the example follows the
    // current groups and category, not those at construction.
    m_pControlPane->SetBackupExample([this] {
        return BackupExample{FirstSongToCopy(*m_pBrowseFrame->GetBackupGroups()), m_pBrowseFrame->GetBackupCategory()};
    });

    // Tab walks the window as it reads: the tabs, the tree, the song filter,
    // the song list, then the control strip left to right.
    QList<QWidget*> stops = m_pBrowseFrame->KindPane()->TabStops();
    stops.append(m_pBrowseFrame->DetailPane()->TabStops());
    stops.append(m_pControlPane->TabStops());
    // Links neighbours in pairs: stops A, B, C give A to B, then B to C. With fewer than two stops
    // nothing is linked.
    for (qsizetype i = 0; i + 1 < stops.size(); ++i)
        QWidget::setTabOrder(stops[i], stops[i + 1]);
}

void CMainPanel::resizeEvent(QResizeEvent* event)
{
    const QRect area = contentsRect();
    // The strip keeps its full height and the browse frame takes the rest: an inner height of 600
    // gives 500 above and 100 below. At 80 the split is -20, so the browse frame gets height 0 and
    // the strip starts 20 pixels above the area, which keeps its bottom edge in view.
    const int split = area.height() - kControlPaneHeight;
    m_pBrowseFrame->setGeometry(area.left(), area.top(), area.width(), std::max(0, split));
    m_pControlPane->setGeometry(area.left(), area.top() + split, area.width(), kControlPaneHeight);
    QFrame::resizeEvent(event);
}

void CMainPanel::OnSearchStart()
{
    m_pControlPane->OnSearchButton();
}

void CMainPanel::OnBackupStart()
{
    m_pControlPane->OnBackupButton();
}

void CMainPanel::OnBackupCheck()
{
    const QString caption = QStringLiteral("バックアップを確認");
    const std::optional<QString> folder =
        UserPrompts().PickFolder(window(), QStringLiteral("確認するバックアップのフォルダを指定してください。"),
                                 PickerStartFolder(QString::fromStdString(LoadBackupChoices({}).destination)));
    if (!folder)
        return;
    const std::string destination = folder->toStdString();
    // Shared by the check, which keeps a reference and polls it between reads, and the progress
    // box, which gets its address; declared first so that it outlives both.
    std::atomic<int32_t> stop{0};
    BackupCheck check(destination, stop);
    // A folder that holds no catalogue of ours is said once, with no result.
    if (const CheckOpening opening = check.Open(); !opening.Ok()) {
        UserPrompts().ShowMessage(window(), QString::fromStdString(opening.reason + " : " + opening.path), caption,
                                  PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    CheckResult result;
    {
        CVerifyProgressDlg progress(window());
        progress.m_pCheck = &check;
        progress.m_pStop = &stop;
        progress.m_pResult = &result;
        // Closed from outside: the program is quitting, and no one waits
        // for a result.
        if (progress.DoModal() != QDialog::Accepted)
            return;
    }
    CVerifyResultDlg report(window());
    report.m_pResult = &result;
    report.m_strDestination = destination;
    report.DoModal();
}

void CMainPanel::OnStartBackup(std::unique_ptr<BackupRequest> request)
{
    BackupResult result;
    request->category = m_pBrowseFrame->GetBackupCategory();
    {
        CBackupProgressDlg progress(window());
        progress.m_pRequest = request.get();
        progress.m_pResult = &result;
        progress.m_pGroups = m_pBrowseFrame->GetBackupGroups();
        progress.m_pPlaylists = &m_pBrowseFrame->KindPane()->Playlists();
        progress.DoModal();
    }
    if (result.playlists && !result.playlists->problem.empty())
        UserPrompts().ShowMessage(window(), QString::fromStdString(result.playlists->problem),
                                  QString::fromUtf8("プレイリストの書き出し"), PromptButtons::Ok, PromptIcon::Warning);
    // Copied out because the request is released before the result box opens, and that box still
    // needs both values.
    const std::string destination = request->destination;
    const int32_t verify = request->verify;
    // A destination that took or held songs is where the next backup
    // starts, as this one was made.
    if (result.copied + result.present > 0)
        StoreBackupChoices(*request, !m_pBrowseFrame->KindPane()->Playlists().empty());
    request.reset();
    CBackupResultDlg report(window());
    report.m_pResult = &result;
    report.m_strDestination = destination;
    report.m_bVerify = verify;
    report.DoModal();
    result.failures.clear();
}

bool CMainPanel::event(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case WM_APP_START_SEARCH: {
        const StartSearch& message = PayloadOf<StartSearchMessage>(event);
        // Stored before the search runs, so the choice is remembered even when the search does not
        // succeed.
        StoreSearchStart(message.device == 1, *message.root);
        int32_t songCount = 0, selectedCount = 0;
        uint64_t totalSize = 0, selectedSize = 0;
        // The songs of the last search go now: their totals must not stand
        // beside the search box or the notices that follow it.
        m_pControlPane->ClearSearchTotals();
        // Unless this gives 1, the totals stay cleared.
        if (m_pBrowseFrame->RunSearch(message.device, message.root, songCount, totalSize, selectedCount,
                                      selectedSize) == 1) {
            m_pControlPane->SetSearchTotals(songCount, totalSize, 0, 0);
            m_pControlPane->SetPlaylistsFound(!m_pBrowseFrame->KindPane()->Playlists().empty());
        }
        return true;
    }
    case WM_APP_START_BACKUP:
        // Moves the request out of the event, so OnStartBackup owns it and can free it early. The
        // call returns only after the result box has closed.
        OnStartBackup(std::move(PayloadOf<StartBackupMessage>(event).request));
        return true;
    case WM_APP_SELECTION_TOTALS: {
        const SelectionTotals& message = PayloadOf<SelectionTotalsMessage>(event);
        m_pControlPane->AdjustSelection(message.selected, message.bytes, message.count);
        return true;
    }
    default:
        // Ordinary events such as painting still need the base class; resizeEvent is reached
        // through it too.
        return QFrame::event(event);
    }
}
