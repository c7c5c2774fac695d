#pragma once

#include "platform/InstanceLock.h"

#include <QObject>

#include <memory>

class CMainFrame;
class IDriveQuery;

// The application: one instance per user, one main window.
class CMerrowbyApp : public QObject {
    Q_OBJECT
public:
    // drives is what the device locator asks; it must outlive the application.
    explicit CMerrowbyApp(IDriveQuery& drives);
    ~CMerrowbyApp() override;

    // Takes the instance lock and opens the main window. False, with no
    // window, when another instance runs: the program then just ends.
    bool InitInstance();
    void OnAppAbout();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

private:
    IDriveQuery& m_drives;
    CInstanceLock m_lock;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};
