#include "app/CMainFrame.h"

#include "app/CClientView.h"
#include "app/CControlPane.h"
#include "app/CMainPanel.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

namespace {

constexpr int ID_APP_EXIT = 57665;
constexpr int ID_SEARCH_START = 32772;
constexpr int ID_BACKUP_START = 32773;
constexpr int ID_BACKUP_CHECK = 32774;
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
    // The view scrolls only on a screen too small for it (a small one at a
    // large scale factor), so the window always fits the screen.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(m_pView);
    setCentralWidget(scroller);
    setWindowTitle(QStringLiteral("Merrowby"));
    // Never so small that the control strip (the only Search and Backup
    // buttons, the selection totals) is cut, unless the screen is; first
    // 1024 by 720, but within the screen.
    m_pView->setMinimumSize(CClientView::kMinimumPanelSize);
    QSize least = CClientView::kMinimumPanelSize + QSize(0, menuBar()->sizeHint().height());
    QSize first(1024, 720);
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size() - kWindowDecoration;
        least = least.boundedTo(room);
        first = first.boundedTo(room);
    }
    setMinimumSize(least);
    resize(first.expandedTo(least));

    QMenuBar* bar = menuBar();
    bar->setProperty("controlId", 128);
    CMainPanel* panel = m_pView->Panel();
    AddItem(bar->addMenu(QString::fromUtf8("ファイル(&F)")), "アプリケーションの終了(&X)", ID_APP_EXIT, [this] { close(); });
    AddItem(bar->addMenu(QString::fromUtf8("検索(&O)")), "検索開始", ID_SEARCH_START, [panel] { panel->OnSearchStart(); });
    QMenu* backup = bar->addMenu(QString::fromUtf8("バックアップ(&B)"));
    AddItem(backup, "バックアップ開始", ID_BACKUP_START, [panel] { panel->OnBackupStart(); });
    AddItem(backup, "バックアップを確認...", ID_BACKUP_CHECK, [panel] { panel->OnBackupCheck(); });
    AddItem(bar->addMenu(QString::fromUtf8("ヘルプ(&H)")), "バージョン情報(&A)...", ID_APP_ABOUT,
            [this] { emit AboutRequested(); });

    scroller->setFocusPolicy(Qt::NoFocus);
    // The window starts with the focus on "検索開始".
    panel->ControlPane()->TabStops().constFirst()->setFocus();
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && !m_bFocusShown) {
        m_bFocusShown = true;
        // Qt draws the focus only once the keyboard has moved it, and the
        // activation that follows this event clears that mark: set it after,
        // so the first focus shows before any key is pressed.
        QTimer::singleShot(0, this, [this] {
            setAttribute(Qt::WA_KeyboardFocusChange);
            if (QWidget* focus = focusWidget())
                focus->update();
        });
    }
    return QMainWindow::event(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    m_pView->setFocus();
}
