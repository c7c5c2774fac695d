// Saves a picture of the main window after a search of a folder:
//   window_screenshot FOLDER OUT.png [TICKS [DEST RESULT.png]]
// The search confirmation is answered Yes; TICKS songs of the list are ticked.
// With DEST, the ticked songs are then backed up into DEST and the result
// dialog is saved as RESULT.png.
#include "app/CClientView.h"
#include "app/CControlPane.h"
#include "app/CMainFrame.h"
#include "app/CMainPanel.h"
#include "app/CMerrowbyApp.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"
#include "platform/ui/UserPrompts.h"
#include "search/LinuxDriveQuery.h"
#include "WidgetLookup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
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
    std::optional<QString> PickFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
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
    bool saved = frame->grab().save(QString::fromLocal8Bit(argv[2]));
    if (argc > 5) {
        // Answers the settings dialog and pictures the result dialog.
        const QString destination = QString::fromLocal8Bit(argv[4]);
        const QString resultPicture = QString::fromLocal8Bit(argv[5]);
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr)
                return;
            if (dialog->windowTitle() == QString::fromUtf8("バックアップの設定")) {
                FindControl<QLineEdit>(dialog, 1002)->setText(destination);
                FindControl<QPushButton>(dialog, 1)->click();
            } else if (dialog->windowTitle() == QString::fromUtf8("バックアップの結果")) {
                saved = saved && dialog->grab().save(resultPicture);
                FindControl<QPushButton>(dialog, 1)->click();
            }
        });
        driver.start(50);
        panel->OnBackupStart();
        Settle();
    }
    SetUserPrompts(nullptr);
    return saved ? 0 : 1;
}
