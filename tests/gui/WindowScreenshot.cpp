// Saves pictures of the window after a search of a folder into PICTURES:
//   window_screenshot FOLDER PICTURES TICKS DEST
// The search confirmation is answered Yes and TICKS songs of the list are
// ticked; then each tab is pictured (main-window.png for the artists,
// main-window-album.png with 「絞り込み」 holding a word, main-window-genre.png,
// main-window-playlists.png with the first playlist chosen). The ticked songs are then backed up into
// DEST with a naming template and the check after copying (the settings box
// saved as backup-settings.png, the result as backup-result.png), and DEST
// is checked from the menu (the result saved as backup-check.png).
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
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class AnswerYes : public IUserPrompts {
public:
    PromptAnswer ShowMessage(QWidget*, const QString&, const QString&, PromptButtons buttons, PromptIcon) override
    {
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    std::optional<QString> PickFolder(QWidget*, const QString&, const QString&) override { return picked; }

    std::optional<QString> picked;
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
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_screenshot FOLDER PICTURES TICKS DEST\n");
        return 2;
    }
    const QString pictures = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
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
    const int ticks = std::atoi(argv[3]);
    QAbstractItemModel* model = FindControl<QTableView>(frame, 4112)->model();
    for (int row = 0; row < ticks && row < model->rowCount(); ++row)
        model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    Settle();
    QTimer::singleShot(200, [] {});
    Settle();
    bool saved = true;
    auto* tabs = FindControl<QTabBar>(frame, 4097);
    const char* const tabPictures[] = {"main-window.png", "main-window-album.png", "main-window-genre.png",
                                       "main-window-playlists.png"};
    for (int tab = 3; tab >= 0; --tab) {
        tabs->setCurrentIndex(tab);
        Settle();
        QTreeWidgetItem* all = FindControl<QTreeWidget>(frame, 4098)->topLevelItem(0);
        if (tab == 3 && all != nullptr && all->childCount() > 0)
            all->treeWidget()->setCurrentItem(all->child(0));
        // The album picture shows the filter box at work, typed full-width.
        FindControl<QLineEdit>(frame, 4113)->setText(tab == 1 ? QString::fromUtf8("ｙｏａｓｏｂｉ") : QString());
        Settle();
        saved = frame->grab().save(pictures + QLatin1String(tabPictures[tab])) && saved;
    }
    // Answers the settings dialog and pictures it and the result dialogs.
    const QString destination = QString::fromLocal8Bit(argv[4]);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        if (dialog->windowTitle() == QString::fromUtf8("バックアップの設定")) {
            FindControl<QLineEdit>(dialog, 1002)->setText(destination);
            FindControl<QCheckBox>(dialog, 1011)->setChecked(true);
            FindControl<QLineEdit>(dialog, 1012)->setText(QStringLiteral("{artist}/{album}/{track:02} {title}"));
            Settle();
            saved = dialog->grab().save(pictures + QStringLiteral("backup-settings.png")) && saved;
            FindControl<QPushButton>(dialog, 1)->click();
        } else if (dialog->windowTitle() == QString::fromUtf8("バックアップの結果")) {
            saved = dialog->grab().save(pictures + QStringLiteral("backup-result.png")) && saved;
            FindControl<QPushButton>(dialog, 1)->click();
        } else if (dialog->windowTitle() == QString::fromUtf8("バックアップの確認結果")) {
            saved = dialog->grab().save(pictures + QStringLiteral("backup-check.png")) && saved;
            FindControl<QPushButton>(dialog, 1)->click();
        }
    });
    driver.start(50);
    panel->OnBackupStart();
    Settle();
    prompts.picked = destination;
    panel->OnBackupCheck();
    Settle();
    SetUserPrompts(nullptr);
    return saved ? 0 : 1;
}
