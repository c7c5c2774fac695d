#pragma once

#include "platform/InstanceLock.h"

#include <QObject>

#include <memory>

class CMainFrame;
class IDriveQuery;
class QLocalServer;

// The application: one instance per user, one main window.
class CMerrowbyApp : public QObject {
    Q_OBJECT
public:
    // drives is what the device locator asks; it must outlive the application.
    explicit CMerrowbyApp(IDriveQuery& drives);
    ~CMerrowbyApp() override;

    // Takes the instance lock and opens the main window. False, with no
    // window, when another instance runs: that one is asked to bring its
    // window forward, and the program then just ends. False too when the
    // lock cannot be taken for another reason, which a message box tells.
    bool InitInstance();
    // What the program ends with when InitInstance gave false: 0 after a
    // running instance was asked to show itself, 1 when the lock failed.
    int ExitCodeWithoutWindow() const { return m_nExitCode; }
    void OnAppAbout();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

signals:
    // The window was brought forward at a second start's request.
    void Raised();

private:
    // Where a second start asks the running one to show its window.
    static QString RaiseSocketPath();
    void ListenForSecondStarts();
    void OnSecondStart();

    IDriveQuery& m_drives;
    CInstanceLock m_lock;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    QLocalServer* m_pRaiseServer = nullptr;
    int m_nExitCode = 0;
};
