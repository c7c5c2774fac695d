// Saves a picture of the main window after a search of a folder:
//   window_screenshot FOLDER OUT.png [TICKS]
// The search confirmation is answered Yes; TICKS songs of the list are ticked.
#include "app/CClientView.h"
#include "app/CControlPane.h"
#include "app/CMainFrame.h"
#include "app/CMainPanel.h"
#include "app/CMerrowbyApp.h"
#include "browse/CTarvo_DetailWnd.h"
#include "browse/CTarvo_DispFrame.h"
#include "platform/UserPrompts.h"
#include "search/LinuxDriveQuery.h"
#include "WidgetLookup.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {

class AnswerYes : public IUserPrompts {
public:
    PromptAnswer ShowMessage(QWidget*, const QString&, const QString&, PromptButtons buttons, PromptIcon) override
    {
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    std::optional<QString> PickFolder(QWidget*, const QString&) override { return std::nullopt; }
};

void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_screenshot FOLDER OUT.png [TICKS]\n");
        return 2;
    }
    QApplication application(argc, argv);
    LinuxDriveQuery drives;
    AnswerYes prompts;
    SetUserPrompts(&prompts);
    CMerrowbyApp app(drives);
    if (!app.InitInstance())
        return 1;
    CMainFrame* frame = app.MainFrame();
    frame->resize(1100, 560);
    FindControl<QRadioButton>(frame, 4147)->setChecked(true);
    FindControl<QLineEdit>(frame, 4149)->setText(QString::fromLocal8Bit(argv[1]));
    CMainPanel* panel = frame->ClientView()->Panel();
    panel->OnSearchStart();
    Settle();
    const int ticks = argc > 3 ? std::atoi(argv[3]) : 0;
    QAbstractItemModel* model = FindControl<QTableView>(frame, 4112)->model();
    for (int row = 0; row < ticks && row < model->rowCount(); ++row)
        model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    Settle();
    QTimer::singleShot(200, [] {});
    Settle();
    const bool saved = frame->grab().save(QString::fromLocal8Bit(argv[2]));
    SetUserPrompts(nullptr);
    return saved ? 0 : 1;
}
