// Checking a backup folder from the window: 「バックアップを確認...」 in the
// Backup menu, its progress box and its result, over a real backup of the
// sample iPod harmed in each way a check tells apart; a stop; a folder
// that holds no catalogue.
#include "IPodBuilder.h"
#include "ThreadStartRefusal.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "WindowDriver.h"
#include "backup/BackupCheck.h"
#include "backup/BackupRun.h"
#include "backup/CopyCatalogue.h"
#include "backup/ui/CVerifyProgressDlg.h"
#include "backup/ui/CVerifyResultDlg.h"
#include "backup/ui/RememberedChoices.h"
#include "songs/CSongList.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int ID_BACKUP_CHECK = 32774;
const QString kResultTitle = QString::fromUtf8("バックアップの確認結果");

// The sample iPod backed up whole, by artist, into dest as the window's
// backup does it; gives the copies the catalogue records, in its order.
std::vector<CopyRecord> BackUpSampleIPod(const std::string& ipodRoot, const std::string& dest)
{
    CSongList songs;
    songs.Search(ipodRoot, nullptr);
    BackupRequest request;
    request.category = SONG_CATEGORY_ARTIST;
    request.destination = dest;
    for (CSongInfo* song = songs.GetFirst(); song != nullptr; song = songs.GetNext()) {
        song->SetMark(MARK_SELECTED, 1);
        ++request.songCount;
        request.totalSize += song->GetFileSize();
    }
    SongGroupList groups;
    BuildGroups(songs, groups, SONG_CATEGORY_ARTIST);
    BackupResult result;
    BackupRun(request, result, groups, songs.GetPlaylists()).Execute();
    CopyCatalogue catalogue;
    catalogue.Open(dest, CopyCatalogue::Access::ReadOnly);
    return catalogue.All();
}

// Records a large copy, +large.mp3, first in dest's catalogue. Sparse: long
// to read even on a fast machine, yet it costs no disk.
void AddLargeCopy(const std::string& dest)
{
    const std::string large = dest + "/+large.mp3";
    std::ofstream(large, std::ios::binary).flush();
    QCOMPARE(::truncate(large.c_str(), 16ll << 30), 0);
    CopyRecord record;
    record.copy = "+large.mp3";
    struct stat st {};
    QCOMPARE(::stat(large.c_str(), &st), 0);
    record.size = static_cast<uint64_t>(st.st_size);
    record.copyTime = st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec;
    CopyCatalogue catalogue;
    QVERIFY(catalogue.Open(dest, CopyCatalogue::Access::ReadWrite));
    catalogue.Keep({record});
}

// What the result box showed.
struct CheckSeen {
    bool shown = false;
    QString folder;
    QStringList counts; // ok, damaged, missing, changed
    QString stop;       // "" when hidden
    QStringList lines;
    QStringList tips;
};

CheckSeen ReadResult(QWidget* box)
{
    CheckSeen seen;
    seen.shown = true;
    seen.folder = FindControl<QLabel>(box, 1010)->toolTip();
    for (int id : {1011, 1012, 1013, 1014})
        seen.counts << FindControl<QLabel>(box, id)->text();
    const QLabel* stop = FindControl<QLabel>(box, 1021);
    seen.stop = stop->isHidden() ? QString() : stop->text();
    const auto* list = FindControl<QListWidget>(box, 1015);
    for (int row = 0; row < list->count(); ++row) {
        seen.lines << list->item(row)->text();
        seen.tips << list->item(row)->toolTip();
    }
    return seen;
}

// 「バックアップを確認...」 from the menu, the picker answered with folder;
// reads the result box, if one comes, and closes it.
CheckSeen CheckFromTheMenu(Window& w, const std::string& folder)
{
    w.prompts.folders.push_back(QString::fromStdString(folder));
    CheckSeen seen;
    DialogDriver driver;
    driver.handlers[kResultTitle] = [&](QWidget* box) {
        seen = ReadResult(box);
        FindControl<QPushButton>(box, 1)->click();
    };
    FindControl<QAction>(w.Frame(), ID_BACKUP_CHECK)->trigger();
    Window::Settle();
    return seen;
}

// Sets the modification time of the file at path seconds from now.
void Touch(const std::string& path, int seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

class VerifyDialogsTest : public QObject {
    Q_OBJECT

    // The settings of the windows started here, apart from the user's.
    TempDir m_config;

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.Path())); }

    // A sound backup, then the same harmed three ways: every copy counted
    // once, each harmed one named with why, in the catalogue's order.
    void harmedCopiesAreCountedAndNamed()
    {
        TempDir ipod, backup;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        const std::vector<CopyRecord> copies = BackUpSampleIPod(ipod.Path(), backup.Path());
        QCOMPARE(copies.size(), size_t(3));
        BackupRequest last;
        last.destination = backup.Path();
        StoreBackupChoices(last, false);
        Window w;

        const CheckSeen sound = CheckFromTheMenu(w, backup.Path());
        QCOMPARE(w.prompts.pickerTitles,
                 std::vector<QString>{QString::fromUtf8("確認するバックアップのフォルダを指定してください。")});
        // From the last backup's destination.
        QCOMPARE(w.prompts.pickerStarts, std::vector<QString>{QString::fromStdString(backup.Path())});
        QVERIFY(sound.shown);
        QCOMPARE(sound.folder, QString::fromStdString(backup.Path()));
        QCOMPARE(sound.counts, (QStringList{"問題なし : 3", "壊れている : 0", "見つからない : 0", "変更されている : 0"}));
        QCOMPARE(sound.stop, QString());
        QVERIFY(sound.lines.isEmpty());

        // Bits rotting on the disk leave the file as it was: its record is
        // made to differ instead. One copy gone; one re-tagged by the user.
        const auto path = [&](size_t i) { return backup.Path() + "/" + copies[i].copy; };
        {
            CopyCatalogue catalogue;
            QVERIFY(catalogue.Open(backup.Path(), CopyCatalogue::Access::ReadWrite));
            CopyRecord rotted = copies[0];
            rotted.checksum ^= 1;
            catalogue.Keep({rotted});
        }
        fs::remove(path(1));
        std::ofstream(path(2), std::ios::binary | std::ios::app) << "TAG";
        Touch(path(2), 60);

        const CheckSeen harmed = CheckFromTheMenu(w, backup.Path());
        QCOMPARE(harmed.counts, (QStringList{"問題なし : 0", "壊れている : 1", "見つからない : 1", "変更されている : 1"}));
        const std::string reasons[] = {"内容が記録と違います (チェックサムが一致しません)", "ファイルがありません",
                                       "コピー後に変更されています (更新日時が記録と違います)"};
        QStringList lines, tips;
        for (size_t i = 0; i < 3; ++i) {
            lines << QString::fromStdString(path(i) + " : " + reasons[i]);
            tips << QString::fromStdString(path(i) + "\n" + reasons[i]);
        }
        QCOMPARE(harmed.lines, lines);
        QCOMPARE(harmed.tips, tips);
        QCOMPARE(w.prompts.messages.size(), size_t(0));
    }

    // 「中断」 while a large copy is read: the box says so at once, closes
    // when the check has ended, and the result tells how many copies were
    // not checked.
    void stopEndsTheCheckWithinALargeCopy()
    {
        TempDir ipod, backup;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        BackUpSampleIPod(ipod.Path(), backup.Path());
        AddLargeCopy(backup.Path());

        std::atomic<int32_t> stop{0};
        BackupCheck check(backup.Path(), stop);
        QVERIFY(check.Open().Ok());
        CheckResult result;
        CVerifyProgressDlg progress(nullptr);
        progress.m_pCheck = &check;
        progress.m_pStop = &stop;
        progress.m_pResult = &result;
        QString inHand, stopping;
        int bar = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &progress, [&] {
            const QString line = FindControl<QLabel>(&progress, 1018)->text();
            if (line.isEmpty() || !stopping.isEmpty())
                return;
            inHand = line;
            bar = FindControl<QProgressBar>(&progress, 1017)->value();
            FindControl<QPushButton>(&progress, 1)->click();
            stopping = FindControl<QLabel>(&progress, 1019)->text();
        });
        poll.start(5);
        QCOMPARE(progress.windowTitle(), QString::fromUtf8("バックアップを確認"));
        QCOMPARE(progress.DoModal(), int(QDialog::Accepted));
        poll.stop();

        QCOMPARE(inHand, QString::fromUtf8("確認中 : +large.mp3"));
        QVERIFY2(bar >= 0 && bar < 1000, qPrintable(QString::number(bar)));
        QCOMPARE(stopping, QString::fromUtf8("中断しています。\nしばらくお待ちください。"));
        QVERIFY(result.stopped);
        QCOMPARE(result.Checked(), 0);

        CVerifyResultDlg report(nullptr);
        report.m_pResult = &result;
        report.m_strDestination = backup.Path();
        CheckSeen seen;
        QTimer::singleShot(0, &report, [&] {
            seen = ReadResult(&report);
            report.accept();
        });
        report.DoModal();
        QCOMPARE(seen.counts, (QStringList{"問題なし : 0", "壊れている : 0", "見つからない : 0", "変更されている : 0"}));
        QCOMPARE(seen.stop, QString::fromUtf8("中断しました。確認していないコピー : 4"));
        QVERIFY(seen.lines.isEmpty());
    }

    // The progress box closed from outside (as when the program quits): the
    // check stops within the copy in hand, and no result box follows.
    void closedFromOutsideStopsTheCheckWithoutAResult()
    {
        TempDir ipod, backup;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        BackUpSampleIPod(ipod.Path(), backup.Path());
        AddLargeCopy(backup.Path());
        Window w;
        bool progressSeen = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* progress = qobject_cast<CVerifyProgressDlg*>(QApplication::activeModalWidget());
            if (progress == nullptr || progressSeen)
                return;
            progressSeen = true;
            progress->hide();
        });
        closer.start(5);
        const CheckSeen seen = CheckFromTheMenu(w, backup.Path());
        closer.stop();
        QVERIFY(progressSeen);
        QVERIFY(!seen.shown);
    }

    // No thread to check on: the box closes on its first tick and the
    // result says that no copy was checked.
    void workerThatCannotStartChecksNothing()
    {
        TempDir ipod, backup;
        QVERIFY(ipod::MakeSampleIPod(ipod.Path()));
        BackUpSampleIPod(ipod.Path(), backup.Path());
        std::atomic<int32_t> stop{0};
        BackupCheck check(backup.Path(), stop);
        QVERIFY(check.Open().Ok());
        CheckResult result;
        CVerifyProgressDlg progress(nullptr);
        progress.m_pCheck = &check;
        progress.m_pStop = &stop;
        progress.m_pResult = &result;
        FailNextThreadStart();
        QCOMPARE(progress.DoModal(), int(QDialog::Accepted));
        QVERIFY(!ThreadStartRefusalPending());
        QVERIFY(result.stopped);
        QCOMPARE(result.Checked(), 0);
        QCOMPARE(result.notChecked, 3);
        QCOMPARE(check.Progress().copiesDone, 0);
    }

    void folderWithoutUsableCatalogueIsSaid_data()
    {
        QTest::addColumn<QByteArray>("catalogue"); // its bytes; none when empty
        QTest::addColumn<QString>("reason");
        QTest::newRow("none") << QByteArray() << QString::fromUtf8("コピーの記録がありません");
        QTest::newRow("not ours") << QByteArray(4096, 'x')
                                  << QString::fromUtf8("コピーの記録が壊れているか、このプログラムのものではありません");
    }

    void folderWithoutUsableCatalogueIsSaid()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QString, reason);
        TempDir folder;
        const std::string cataloguePath = folder.Path() + "/" + kCatalogueName;
        if (!catalogue.isEmpty())
            folder.Write(kCatalogueName, catalogue.toStdString());
        Window w;
        const CheckSeen seen = CheckFromTheMenu(w, folder.Path());
        QVERIFY(!seen.shown);
        QCOMPARE(w.prompts.messages.size(), size_t(1));
        QCOMPARE(w.prompts.messages[0].text, reason + QString::fromStdString(" : " + cataloguePath));
        QCOMPARE(w.prompts.messages[0].caption, QString::fromUtf8("バックアップを確認"));
        QCOMPARE(w.prompts.messages[0].icon, PromptIcon::Warning);
        // Nothing was made or moved aside.
        QCOMPARE(NamesIn(folder.Path()),
                 catalogue.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{kCatalogueName});
    }

    // Alt+B opens the Backup menu; the item after 「バックアップ開始」 is
    // reached with the arrow key and chosen with Enter.
    void menuItemIsReachedByKeyboard()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.Frame()));
        QMenu* backup = nullptr;
        for (QAction* menu : w.Frame()->menuBar()->actions())
            if (menu->text() == QString::fromUtf8("バックアップ(&B)"))
                backup = menu->menu();
        QVERIFY(backup != nullptr);
        QStringList items;
        for (QAction* item : backup->actions())
            items << item->text();
        QCOMPARE(items, (QStringList{"バックアップ開始", "バックアップを確認..."}));

        QTest::keyClick(w.Frame(), Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(backup->isVisible());
        QTest::keyClick(backup, Qt::Key_Down);
        QTest::keyClick(backup, Qt::Key_Return);
        QTRY_COMPARE(w.prompts.pickerTitles.size(), size_t(1));
        // The picker was cancelled: nothing else comes up.
        Window::Settle();
        QCOMPARE(w.prompts.messages.size(), size_t(0));
    }
};

QTEST_MAIN(VerifyDialogsTest)
#include "VerifyDialogsTest.moc"
