// The window on an iPod with its database: the 「プレイリスト」 tab, a song
// ticked in two playlists, and the backup's playlist files.
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "WindowDriver.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"
#include "search/ui/CSearchProgressDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

namespace {

// A backup from the Backup button into destination: whether the settings
// box came up, and whether its playlist box was checked when it did.
struct PlaylistBackup {
    bool settingsSeen = false;
    bool playlistsPreset = false;
};

// Calls back with every widget of the application as it is shown, for as
// long as it lives.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(QObject*)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_shown(watched);
        return false;
    }

private:
    std::function<void(QObject*)> m_shown;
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

    // Under the playlists' 「すべて」 the song in both playlists has two
    // rows; whichever is ticked or unticked, alone or in a batch, both are
    // redrawn in the command's one redraw and show the song's one mark.
    void everyRowOfASongShowsItsTick_data()
    {
        QTest::addColumn<QList<int>>("ticked");   // rows ticked first, by the menu
        QTest::addColumn<QList<int>>("rows");     // then highlighted and turned
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("ticks");       // every row's tick afterwards
        QTest::addColumn<QString>("strip");

        // Rows by name: データベースの曲名, 大文字, 誰も知らない twice.
        QTest::newRow("the upper row") << QList<int>{} << QList<int>{2} << true << "0011" << "1 / 3";
        QTest::newRow("the lower row") << QList<int>{} << QList<int>{3} << true << "0011" << "1 / 3";
        QTest::newRow("a batch with another song") << QList<int>{} << QList<int>{0, 2} << true << "1011" << "2 / 3";
        QTest::newRow("unticked by its other row") << QList<int>{2} << QList<int>{3} << false << "0000" << "0 / 3";
        QTest::newRow("a batch unticked") << QList<int>{0, 1, 2} << QList<int>{0, 3} << false << "0100" << "1 / 3";
    }

    void everyRowOfASongShowsItsTick()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(QList<int>, rows);
        QFETCH(bool, select);
        QFETCH(QString, ticks);
        QFETCH(QString, strip);

        TempDir ipod;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        Window w;
        w.SearchFolder(ipod.Path() + "/iPod_Control/Music");
        w.ShowTab(3);
        QTableView* list = w.List();
        QAbstractItemModel* model = list->model();
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->index(2, 0).data().toString(), QString::fromUtf8("誰も知らない"));
        QCOMPARE(model->index(3, 0).data().toString(), QString::fromUtf8("誰も知らない"));
        CTarvo_DetailWnd* songs = w.Browse()->DetailPane();
        const auto highlight = [&](const QList<int>& which) {
            list->clearSelection();
            for (const int row : which)
                list->selectionModel()->select(model->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        highlight(ticked);
        songs->OnSongSelect();
        Window::Settle();

        QSignalSpy redraws(model, &QAbstractItemModel::dataChanged);
        highlight(rows);
        select ? songs->OnSongSelect() : songs->OnSongDeselect();
        Window::Settle();

        QCOMPARE(redraws.size(), 1);
        const int first = redraws[0][0].toModelIndex().row();
        const int last = redraws[0][1].toModelIndex().row();
        QVERIFY2(first <= 2 && last >= 3, qPrintable(QStringLiteral("rows %1 to %2 redrawn").arg(first).arg(last)));
        QString shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown += model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? '1' : '0';
        QCOMPARE(shown, ticks);
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : ") + strip);
    }

    // A search that finds no playlists leaves their tab; chosen again, the
    // tab says why it lists nothing.
    void searchWithoutPlaylistsLeavesTheirTab()
    {
        TempDir ipod, music;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        music.Write("m/F00/A1.mp3", mp3::Song("朝", "Artist A", "Album X", "Rock", 20));
        Window w;
        w.SearchFolder(ipod.Path() + "/iPod_Control/Music");
        w.ShowTab(3);
        w.SearchFolder(music.Path() + "/m");

        auto* tabs = FindControl<QTabBar>(w.Frame(), 4097);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(w.Browse()->GetCategory(), 0);
        QCOMPARE(w.GroupLabels(), QStringList{"[0/1] Artist A"});
        QCOMPARE(w.List()->model()->rowCount(), 1);

        w.ShowTab(3);
        QCOMPARE(w.Tree()->topLevelItemCount(), 1);
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), QString::fromUtf8("この iPod にはプレイリストがありません"));
        QCOMPARE(w.List()->model()->rowCount(), 0);
    }

    // The strip drops the last search's totals as the next search starts:
    // they stand neither beside its box nor beside the notice after it.
    void stripIsClearedWhenASearchStarts()
    {
        TempDir ipod;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        Window w;
        w.SearchFolder(ipod.Path());
        CTarvo_DetailWnd* songs = w.Browse()->DetailPane();
        songs->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 3 / 3"));

        const QStringList cleared{QString::fromUtf8("選択曲数   :"), QString::fromUtf8("選択サイズ :")};
        // The box may be up for a few milliseconds only (its worker ends at
        // once on three songs), so its showing is caught, not polled for.
        QList<QStringList> duringBox;
        ShowWatch watch([&](QObject* shown) {
            if (qobject_cast<CSearchProgressDlg*>(shown) != nullptr)
                duringBox.append({w.Text(4162, 1), w.Text(4162, 2)});
        });
        QStringList duringNotice;
        w.prompts.onMessage = [&](const FakePrompts::Message& message) {
            if (message.buttons == PromptButtons::Ok)
                duringNotice = QStringList{w.Text(4162, 1), w.Text(4162, 2)};
        };
        QFile::resize(QString::fromStdString(ipod.Path() + "/iPod_Control/iTunes/iTunesDB"), 100);
        w.SearchFolder(ipod.Path());

        QVERIFY(!duringBox.isEmpty());
        for (const QStringList& texts : duringBox)
            QCOMPARE(texts, cleared);
        QCOMPARE(duringNotice, cleared);
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 0 / 3"));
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
