#include "app/CMerrowbyApp.h"

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/QtTranslations.h"
#include "platform/ui/UserPrompts.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>

CMerrowbyApp::CMerrowbyApp(IDriveQuery& drives) : m_drives(drives) {}

CMerrowbyApp::~CMerrowbyApp() = default;

bool CMerrowbyApp::InitInstance()
{
    // First, so that even a message about the lock has Japanese buttons.
    InstallQtTranslations(*QCoreApplication::instance());
    if (!m_lock.TryLock()) {
        if (!m_lock.Problem().empty()) {
            // Not a running instance: something stands in the lock's way,
            // which the user must hear of rather than see nothing start.
            UserPrompts().ShowMessage(nullptr,
                                      QStringLiteral("起動を一つに限るためのロックを取得できないため、起動できません。\n")
                                          + QString::fromStdString(m_lock.Problem()),
                                      QStringLiteral("Merrowby"), PromptButtons::Ok, PromptIcon::Warning);
            m_nExitCode = 1;
            return false;
        }
        // Quitting without a word leaves the user wondering: the running
        // instance shows its window instead.
        QLocalSocket socket;
        socket.connectToServer(RaiseSocketPath());
        socket.waitForConnected(1000);
        return false;
    }
    // The window manager finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(MERROWBY_APP_ID));
    QApplication::setWindowIcon(AppIcon());
    m_pMainFrame = std::make_unique<CMainFrame>(m_drives);
    connect(m_pMainFrame.get(), &CMainFrame::AboutRequested, this, &CMerrowbyApp::OnAppAbout);
    m_pMainFrame->show();
    ListenForSecondStarts();
    return true;
}

QString CMerrowbyApp::RaiseSocketPath()
{
    return QString::fromStdString(CInstanceLock::DefaultPath()) + QStringLiteral(".raise");
}

void CMerrowbyApp::ListenForSecondStarts()
{
    m_pRaiseServer = new QLocalServer(this);
    m_pRaiseServer->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket left there is a dead instance's.
    QLocalServer::removeServer(RaiseSocketPath());
    if (!m_pRaiseServer->listen(RaiseSocketPath()))
        return;
    connect(m_pRaiseServer, &QLocalServer::newConnection, this, &CMerrowbyApp::OnSecondStart);
}

void CMerrowbyApp::OnSecondStart()
{
    while (QLocalSocket* socket = m_pRaiseServer->nextPendingConnection())
        socket->deleteLater();
    if (m_pMainFrame == nullptr)
        return;
    if (m_pMainFrame->isMinimized())
        m_pMainFrame->showNormal();
    m_pMainFrame->show();
    m_pMainFrame->raise();
    m_pMainFrame->activateWindow();
    emit Raised();
}

void CMerrowbyApp::OnAppAbout()
{
    CAboutDlg about(m_pMainFrame.get());
    about.exec();
}
