#include "app/CMerrowbyApp.h"

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/QtTranslations.h"

#include <QApplication>

CMerrowbyApp::CMerrowbyApp(IDriveQuery& drives) : m_drives(drives) {}

CMerrowbyApp::~CMerrowbyApp() = default;

bool CMerrowbyApp::InitInstance()
{
    if (!m_lock.TryLock())
        return false;
    QApplication::setWindowIcon(AppIcon());
    InstallQtTranslations(*QCoreApplication::instance());
    m_pMainFrame = std::make_unique<CMainFrame>(m_drives);
    connect(m_pMainFrame.get(), &CMainFrame::AboutRequested, this, &CMerrowbyApp::OnAppAbout);
    m_pMainFrame->show();
    return true;
}

void CMerrowbyApp::OnAppAbout()
{
    CAboutDlg about(m_pMainFrame.get());
    about.exec();
}
