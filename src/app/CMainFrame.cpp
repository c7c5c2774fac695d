#include "app/CMainFrame.h"

#include "app/CClientView.h"
#include "app/CMainPanel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

namespace {

constexpr int ID_APP_EXIT = 57665;
constexpr int ID_SEARCH_START = 32772;
constexpr int ID_BACKUP_START = 32773;
constexpr int ID_APP_ABOUT = 57664;
// Room left for the window manager's frame and title bar.
constexpr QSize kWindowDecoration(16, 48);

template <typename Slot>
void AddItem(QMenu* menu, const char* text, int command, Slot slot)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setProperty("controlId", command);
    QObject::connect(action, &QAction::triggered, slot);
}

} // namespace

CMainFrame::CMainFrame(IDriveQuery& drives, QWidget* parent) : QMainWindow(parent), m_pView(new CClientView(drives, this))
{
    setCentralWidget(m_pView);
    setWindowTitle(QStringLiteral("Merrowby"));
    // Never so small that the control strip (the only Search and Backup
    // buttons, the selection totals) is cut; first 1024 by 720, but within
    // the screen.
    m_pView->setMinimumSize(CClientView::kMinimumPanelSize);
    QSize first(1024, 720);
    if (const QScreen* shown = screen())
        first = first.boundedTo(shown->availableGeometry().size() - kWindowDecoration);
    resize(first.expandedTo(minimumSizeHint()));

    QMenuBar* bar = menuBar();
    bar->setProperty("controlId", 128);
    CMainPanel* panel = m_pView->Panel();
    AddItem(bar->addMenu(QString::fromUtf8("ファイル(&F)")), "アプリケーションの終了(&X)", ID_APP_EXIT, [this] { close(); });
    AddItem(bar->addMenu(QString::fromUtf8("検索(&O)")), "検索開始", ID_SEARCH_START, [panel] { panel->OnSearchStart(); });
    AddItem(bar->addMenu(QString::fromUtf8("バックアップ(&B)")), "バックアップ開始", ID_BACKUP_START,
            [panel] { panel->OnBackupStart(); });
    AddItem(bar->addMenu(QString::fromUtf8("ヘルプ(&H)")), "バージョン情報(&A)...", ID_APP_ABOUT,
            [this] { emit AboutRequested(); });
}

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    m_pView->setFocus();
}
