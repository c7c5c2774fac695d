// The window on an iPod with its database: the 「プレイリスト」 tab, a song
// ticked in two playlists, and the backup's playlist files.
#include "FakeDriveQuery.h"
#include "FakePrompts.h"
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "app/CClientView.h"
#include "app/CMainFrame.h"
#include "app/CMainPanel.h"
#include "app/CMerrowbyApp.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

struct Window {
    TempDir runtime;
    FakeDriveQuery drives;
    FakePrompts prompts;
    std::unique_ptr<CMerrowbyApp> app;

    Window()
    {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
        app = std::make_unique<CMerrowbyApp>(drives);
        if (!app->InitInstance())
            qFatal("the window did not start");
    }
    CMainFrame* Frame() const { return app->MainFrame(); }
    QTreeWidget* Tree() const { return FindControl<QTreeWidget>(Frame(), 4098); }
    QTableView* List() const { return FindControl<QTableView>(Frame(), 4112); }
    QString Text(int id, int which = 0) const { return FindControls<QLabel>(Frame(), id).value(which)->text(); }

    QStringList GroupLabels() const
    {
        QStringList labels;
        QTreeWidgetItem* all = Tree()->topLevelItem(0);
        for (int i = 0; all != nullptr && i < all->childCount(); ++i)
            labels << all->child(i)->text(0);
        return labels;
    }

    void SearchFolder(const std::string& root)
    {
        FindControl<QRadioButton>(Frame(), 4147)->setChecked(true);
        FindControl<QLineEdit>(Frame(), 4149)->setText(QString::fromStdString(root));
        prompts.answers.push_back(PromptAnswer::Yes);
        FindControl<QPushButton>(Frame(), 4129)->click();
        Settle();
    }

    void ShowTab(int index)
    {
        FindControl<QTabBar>(Frame(), 4097)->setCurrentIndex(index);
        Settle();
    }

    static void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QTest::qWait(10);
        QCoreApplication::processEvents();
    }
};

// Answers the backup's two boxes: the settings with destination (noting the
// playlist box's preset), the result with OK.
class BackupDriver : public QObject {
public:
    std::string destination;
    bool playlistsPreset = false;
    bool settingsSeen = false;

    BackupDriver() { startTimer(20); }

protected:
    void timerEvent(QTimerEvent*) override
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == m_last)
            return;
        m_last = dialog;
        if (dialog->windowTitle() == QString::fromUtf8("バックアップの設定")) {
            settingsSeen = true;
            FindControl<QLineEdit>(dialog, 1002)->setText(QString::fromStdString(destination));
            playlistsPreset = FindControl<QCheckBox>(dialog, 1010)->isChecked();
            FindControl<QPushButton>(dialog, 1)->click();
        } else if (dialog->windowTitle() == QString::fromUtf8("バックアップの結果")) {
            FindControl<QPushButton>(dialog, 1)->click();
        }
    }

private:
    QPointer<QWidget> m_last;
};

} // namespace

class PlaylistTabTest : public QObject {
    Q_OBJECT

private slots:
    void playlistsAreGroupsAndTheBackupWritesThem()
    {
        TempDir ipod, backup;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        Window w;
        w.SearchFolder(ipod.Path() + "/iPod_Control/Music");
        auto* tabs = FindControl<QTabBar>(w.Frame(), 4097);
        QCOMPARE(tabs->tabText(3), QString::fromUtf8("プレイリスト"));
        // All four fit the pane's usual width, none behind scroll arrows.
        QVERIFY(tabs->tabRect(3).right() < 250);
        w.ShowTab(3);
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] お気に入り", "[0/2] ドライブ"}));

        // The song in both playlists, ticked in one, counts in both and once
        // in the totals.
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(1));
        Window::Settle();
        QAbstractItemModel* model = w.List()->model();
        QCOMPARE(model->rowCount(), 2);
        int row = 0;
        while (row < model->rowCount() && model->index(row, 0).data().toString() != QString::fromUtf8("誰も知らない"))
            ++row;
        QVERIFY(row < model->rowCount());
        QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[1/2] お気に入り", "[1/2] ドライブ"}));
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 1 / 3"));

        // A backup from the playlist tab goes by artist; the box is checked.
        BackupDriver driver;
        driver.destination = backup.Path();
        FindControl<QPushButton>(w.Frame(), 4130)->click();
        Window::Settle();
        QVERIFY(driver.settingsSeen);
        QVERIFY(driver.playlistsPreset);
        QVERIFY(QFile::exists(QString::fromStdString(backup.Path() + "/中島みゆき/DMFI.mp3")));
        QFile favourites(QString::fromStdString(backup.Path() + "/お気に入り.m3u8"));
        QVERIFY(favourites.open(QIODevice::ReadOnly));
        QCOMPARE(favourites.readAll(), QByteArray("#EXTM3U\n#EXTINF:-1,中島みゆき - 誰も知らない\n中島みゆき/DMFI.mp3\n"));

        // Many songs at once come as one batch: the other playlist holding
        // one of them is relabelled too.
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(0));
        Window::Settle();
        CTarvo_DetailWnd* songs = w.Frame()->ClientView()->Panel()->BrowseFrame()->DetailPane();
        songs->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[2/2] お気に入り", "[1/2] ドライブ"}));
        songs->OnSongDeselectAll();
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] お気に入り", "[0/2] ドライブ"}));
    }

    void withoutDatabaseTheTabHasNoGroups()
    {
        TempDir music, backup;
        music.Write("m/F00/A1.mp3", mp3::Song("朝", "Artist A", "Album X", "Rock", 20));
        Window w;
        w.SearchFolder(music.Path() + "/m");
        w.ShowTab(3);
        QCOMPARE(w.GroupLabels(), QStringList());
        QCOMPARE(w.prompts.messages.size(), size_t(1)); // the search's question, no more

        w.ShowTab(0);
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(0));
        Window::Settle();
        QVERIFY(w.List()->model()->setData(w.List()->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        Window::Settle();
        BackupDriver driver;
        driver.destination = backup.Path();
        FindControl<QPushButton>(w.Frame(), 4130)->click();
        Window::Settle();
        QVERIFY(driver.settingsSeen);
        QVERIFY(!driver.playlistsPreset);
    }

    void unreadableDatabaseIsSaidOnce()
    {
        TempDir ipod;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        QFile::resize(QString::fromStdString(ipod.Path() + "/iPod_Control/iTunes/iTunesDB"), 100);
        Window w;
        w.SearchFolder(ipod.Path());
        QCOMPARE(w.prompts.messages.size(), size_t(2));
        QVERIFY(w.prompts.messages[1].text.startsWith(QString::fromUtf8("iPod のライブラリを読めません")));
        // The songs all listed, by their tags alone: none names an artist.
        QCOMPARE(w.GroupLabels(), QStringList{QString::fromUtf8("[0/3] その他")});
    }
};

QTEST_MAIN(PlaylistTabTest)
#include "PlaylistTabTest.moc"
