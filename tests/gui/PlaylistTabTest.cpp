// The window on an iPod with its database: the 「プレイリスト」 tab, a song
// ticked in two playlists, and the backup's playlist files.
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "WindowDriver.h"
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

// A backup from the Backup button into destination: whether the settings
// box came up, and whether its playlist box was checked when it did.
struct PlaylistBackup {
    bool settingsSeen = false;
    bool playlistsPreset = false;
};

PlaylistBackup RunBackup(Window& w, const std::string& destination)
{
    PlaylistBackup seen;
    DialogDriver driver;
    driver.handlers[QString::fromUtf8("バックアップの設定")] = [&](QWidget* settings) {
        seen.settingsSeen = true;
        FindControl<QLineEdit>(settings, 1002)->setText(QString::fromStdString(destination));
        seen.playlistsPreset = FindControl<QCheckBox>(settings, 1010)->isChecked();
        FindControl<QPushButton>(settings, 1)->click();
    };
    driver.handlers[QString::fromUtf8("バックアップの結果")] = [](QWidget* result) {
        FindControl<QPushButton>(result, 1)->click();
    };
    FindControl<QPushButton>(w.Frame(), 4130)->click();
    Window::Settle();
    return seen;
}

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
        const PlaylistBackup driver = RunBackup(w, backup.Path());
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
        CTarvo_DetailWnd* songs = w.Browse()->DetailPane();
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
        const PlaylistBackup driver = RunBackup(w, backup.Path());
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
