// merrowby: the window.
#include "app/CMerrowbyApp.h"
#include "app/QuitSignals.h"
#include "search/LinuxDriveQuery.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QuitSignals quitSignals;
    // Declared before app, which keeps a reference to it: locals are destroyed in reverse order,
    // so drives outlives app.
    LinuxDriveQuery drives;
    CMerrowbyApp app(drives);
    if (!app.InitInstance())
        return app.ExitCodeWithoutWindow();
    return application.exec();
}
