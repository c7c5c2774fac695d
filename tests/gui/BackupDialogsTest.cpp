/*
 * Drives the backup progress and result dialogs through their modal loops, with songs written to
 * temporary folders or with results filled in by hand. A test sets the dialog's request, result
 * and group pointers, queues a timer and calls DoModal, which blocks; the timer's function then
 * reads controls and presses keys from inside the loop. The BackupResult that a run fills can go
 * on to ShowResult, which reads the result box and closes it. File layers derived from
 * PosixFileLayer slow, hold or fail the worker's copies, sharing atomics with the test. What the
 * pointers refer to must outlive DoModal.
 */
#include "ThreadStartRefusal.h"
#include "backup/BackupTexts.h"
#include "backup/CopyCatalogue.h"
#include "backup/ui/CBackupProgressDlg.h"
#include "backup/ui/CBackupResultDlg.h"

#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "platform/ui/DialogUnits.h"
#include "platform/PosixFileLayer.h"
#include "songs/CSongList.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// SlowFiles holds each copy for at least 20 ms, so thirty songs keep a run going well past the
// third copy, where the abort test steps in.
constexpr int kManySongs = 30;

// file is the name below the library's source folder and also the key for PathOf and SongOf. An
// empty title is allowed and makes the result list fall back on the file name.
struct SongFile {
    std::string file;
    std::string title;
    std::string artist;
    // Eight frames are 3336 bytes, so a few default songs stay far below 1 MiB and the size in the
    // dialogs reads 0MB.
    int frames = 8; // of 417 bytes each
};

// Real song files in a folder of their own, searched, all selected and
// grouped by artist: what a backup gets from the window.
class Library {
public:
    // The order matters: the files must be on disk before Search reads the folder, and the songs
    // are marked selected before they are grouped.
    explicit Library(const std::vector<SongFile>& songs)
    {
        for (const SongFile& song : songs)
            m_paths[song.file] =
                m_source.Write(song.file, mp3::Song(song.title, song.artist, "Album", "Rock", song.frames));
        m_songs.Search(m_source.Path(), nullptr);
        for (CSongInfo* song = m_songs.GetFirst(); song != nullptr; song = m_songs.GetNext()) {
            song->SetMark(MARK_SELECTED, 1);
            // Keyed by the path the song itself reports. SongOf looks it up with the path Write
            // returned, so the two must be spelled alike.
            m_bySource[song->GetFilePath()] = song;
        }
        BuildGroups(m_songs, m_groups, SONG_CATEGORY_ARTIST);
    }

    // A request for every song, into per-artist folders under destination.
    BackupRequest Request(const std::string& destination) const
    {
        // The count and size come from the songs found by the search, so a file deleted afterwards
        // is still counted and becomes a failure during the run.
        BackupRequest request;
        request.category = SONG_CATEGORY_ARTIST;
        request.destination = destination;
        for (const auto& [path, song] : m_bySource) {
            ++request.songCount;
            request.totalSize += song->GetFileSize();
        }
        return request;
    }

    // An unknown name throws from at(), so a misspelt file in a test ends in an error and not in
    // an empty path.
    const std::string& PathOf(const std::string& file) const { return m_paths.at(file); }
    // The raw pointer comes from m_songs, so the Library has to stay alive as long as a
    // BackupResult that carries it.
    CSongInfo* SongOf(const std::string& file) const { return m_bySource.at(PathOf(file)); }
    const SongGroupList& Groups() const { return m_groups; }

private:
    // Members are destroyed in reverse order, so the folder with the song files goes last, after
    // the song list and the groups built from it.
    TempDir m_source;
    CSongList m_songs;
    SongGroupList m_groups;
    std::map<std::string, std::string> m_paths;
    std::map<std::string, CSongInfo*> m_bySource;
};

// The system's files, each copy held up a little so that a run of many
// songs is still going when the test presses a key. The copy numbered
// holdAt waits until the test sets released.
class SlowFiles : public PosixFileLayer {
public:
    // started rises before any waiting, so it counts copies begun, the held one included. Counting
    // starts at 1, so the default holdAt of 0 holds nothing.
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override
    {
        if (++started == holdAt)
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return PosixFileLayer::WriteCopy(source, folder, name, replaces, pending);
    }

    // Atomic because the worker raises it while the test's timer polls it. holdAt is a plain
    // number and has to be set before the run starts.
    std::atomic<int32_t> started{0};
    int32_t holdAt = 0;
    // A test that sets holdAt must also set this, or the worker waits for ever and DoModal does
    // not return.
    std::atomic<bool> released{false};
};

// The system's files on a disk that is full from the copy numbered fullAt on.
class FillingDisk : public PosixFileLayer {
public:
    // Counts from 1. Left at 0, the disk is full from the first copy on.
    int fullAt = 0;

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        // Offset 0 marks the first slice of a copy, so m_copies counts copies and not slices. With
        // fullAt at 2 the first copy passes whole, the second fails at its first slice, and so
        // would later ones.
        if (offset == 0 && ++m_copies >= fullAt) {
            // A failed slice is reported as a negative errno, with writeFailed telling that the
            // destination and not the source was at fault.
            writeFailed = true;
            return -ENOSPC;
        }
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }

private:
    int m_copies = 0;
};

// The system's files on a device that stalls: each slice of a copy moves one
// byte and takes 50 ms, or (hangs) the second slice's read does not return
// until the test sets released. The temporary files are named, so the test
// can see them.
class StalledFiles : public PosixFileLayer {
public:
    // Counts slices begun, so a value of 2 tells the test that the first byte has been handled and
    // the second slice is in progress.
    std::atomic<int32_t> slices{0};
    std::atomic<bool> released{false};
    bool hangs = false;

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t, bool& writeFailed) override
    {
        // The count is raised whether or not the test hangs. When hangs is set, just the second
        // slice waits for released; the first and those after it take 50 ms like the slow case.
        if (++slices == 2 && hangs) {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The caller's size is ignored and one byte moves per call. The 3336 bytes of frames in a
        // default song would alone take about 167 seconds, far longer than an abort may take.
        return PosixFileLayer::CopySlice(in, out, offset, 1, writeFailed);
    }
    // EOPNOTSUPP is what Linux gives for O_TMPFILE on a filesystem without it. An unnamed file has
    // no directory entry, so FilesUnder could not count it.
    int OpenUnnamed(int) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// The system's files copying in steps of a MiB that the test lets go one by
// one: the copy waits before each MiB until steps passes its number.
class SteppedFiles : public PosixFileLayer {
public:
    static constexpr off_t kStep = 1 << 20;
    // The number of MiB let go so far. At 0 the copy waits before its first byte; at 1 it copies
    // the first MiB and waits at offset 1048576.
    std::atomic<int32_t> steps{0};

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        // Slices that start between two boundaries pass without waiting, so the test has control
        // at whole MiB offsets alone.
        if (offset % kStep == 0) {
            const auto step = static_cast<int32_t>(offset / kStep);
            while (steps.load() <= step)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A slice may not cross a boundary, or the next offset would miss the multiple of kStep
        // and skip its wait. At offset 1572864 at most 524288 bytes are passed on.
        const auto toStep = static_cast<size_t>(kStep - offset % kStep);
        return PosixFileLayer::CopySlice(in, out, offset, std::min(size, toStep), writeFailed);
    }
};

// A missing control gives a text that names its id, so the comparison that follows fails with a
// readable message instead of a null pointer.
QString Text(QWidget& dialog, int id)
{
    const auto* label = FindControl<QLabel>(&dialog, id);
    return label != nullptr ? label->text() : QStringLiteral("<no control %1>").arg(id);
}

// Finds the first label with exactly this text, trailing spaces included, or null. Labels with a
// control id are passed over, so a value that happens to read like a caption is not taken for one.
QLabel* StaticWithText(QWidget& dialog, const QString& text)
{
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == text && !label->property("controlId").isValid())
            return label;
    return nullptr;
}

int FilesUnder(const std::string& folder)
{
    // The prefix test leaves out the catalogue and any file SQLite puts beside it under the same
    // name with a suffix. Named temporary files do count, which the abort tests use to see whether
    // one was left behind.
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.is_regular_file() && !entry.path().filename().string().starts_with(kCatalogueName) ? 1 : 0;
    return count;
}

// Runs action inside the progress dialog's modal loop once the worker has
// begun its first copies.
void WhenCopiesStarted(CBackupProgressDlg& dialog, const SlowFiles& files, int count, std::function<void()> action)
{
    // The dialog owns the timer, so it goes away with the dialog. It can fire only once an event
    // loop runs, which is why this is called before DoModal.
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&files, poll, count, action] {
        if (files.started.load() < count)
            return;
        // Stopped before action runs, because an action may itself process events, as the wait in
        // pollShowsTheSongsDone does, and a 1 ms timer would then start it again.
        poll->stop();
        action();
    });
    poll->start(1);
}

// A copy of the texts, so tests can compare them after the dialog is gone.
struct ShownResult {
    QString copied;
    QString present;
    QString failed;
    QStringList lines; // the failures
    QStringList tips;  // beside lines, row for row
    QStringList notices;
    QStringList noticeTips;
    QString stop; // the stop line, "" when hidden
};

// Rows are read in display order, so a sorted list gives sorted lines. Text and tip are appended
// together, which keeps lines[i] and tips[i] on the same row.
void ReadList(QWidget& dialog, int id, QStringList& lines, QStringList& tips)
{
    const auto* list = FindControl<QListWidget>(&dialog, id);
    for (int row = 0; list != nullptr && row < list->count(); ++row) {
        lines.append(list->item(row)->text());
        tips.append(list->item(row)->toolTip());
    }
}

// Shows the result dialog, reads what it shows and closes it with OK.
ShownResult ShowResult(BackupResult& result)
{
    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    ShownResult shown;
    // The zero timer fires once DoModal has its event loop running, when the dialog has been
    // filled from the result. Capturing by reference works because DoModal returns before these
    // locals end.
    QTimer::singleShot(0, &dialog, [&] {
        shown.copied = Text(dialog, 1011);
        shown.present = Text(dialog, 1012);
        shown.failed = Text(dialog, 1013);
        ReadList(dialog, 1014, shown.lines, shown.tips);
        ReadList(dialog, 1022, shown.notices, shown.noticeTips);
        const auto* stop = FindControl<QLabel>(&dialog, 1021);
        shown.stop = stop != nullptr && !stop->isHidden() ? stop->text() : QString();
        // Control 1 is the OK button here and the abort button in the progress dialog. The click
        // ends the modal loop; without it DoModal would wait for a user.
        FindControl<QPushButton>(&dialog, 1)->click();
    });
    dialog.DoModal();
    return shown;
}

// The form of a failure line: title, or file name without its extension when there is no title,
// followed by the path in brackets.
QString Line(const std::string& name, const std::string& path)
{
    return QString::fromStdString(name + " ( " + path + " )");
}

// A tooltip as the user reads it: plain text as it is, markup as drawn.
QString TipAsRead(const QString& tip)
{
    // Qt's tooltips use this same check to choose between plain text and markup, so the test takes
    // the same branch the screen would.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument drawn;
    drawn.setHtml(tip);
    return drawn.toPlainText();
}

// Each static starts where the layout puts it, is as high as its box and at
// least as wide as each line of its text, and lies inside the dialog.
void VerifyStatic(const QWidget& dialog, const QLabel* label, const QRect& box)
{
    // QVERIFY and QCOMPARE return from this helper alone. The failure is still recorded against
    // the running test, but the caller carries on.
    QVERIFY(label != nullptr);
    QCOMPARE(label->pos(), box.topLeft());
    QCOMPARE(label->height(), box.height());
    QVERIFY(label->width() >= box.width());
    const QFontMetrics metrics(label->font());
    // horizontalAdvance measures a single line, so a two-line caption is split first and its
    // longest line decides.
    for (const QString& line : label->text().split(u'\n'))
        QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
    QVERIFY2(dialog.rect().contains(label->geometry()), qPrintable(label->text()));
}

// The caption's text ends before its value begins.
void VerifyApart(const QLabel* caption, const QLabel* value)
{
    // Measures the drawn text and not the label boxes, since those may overlap: the failed
    // caption's box ends at 35 + 92 = 127 units while its value starts at 126.
    QVERIFY(caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()) < value->x());
}

// The ways the abort test ends a run early. The first three go through the abort button; the last
// hides the dialog without using it.
enum class AbortBy { Button, Return, KeypadEnter, HiddenFromOutside };

} // namespace

// Lets QTest carry the enum in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(AbortBy)

class BackupDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this once before the tests, and runs a slot ending in _data before the test of
    // the same name, which then runs once for each row.
    void initTestCase();
    void progressLayoutHasTheTemplateControls();
    void resultLayoutHasTheTemplateControlsAndKeepsCountsClearOfCaptions();
    void finishedRunClosesByItselfAndReportsEveryCopy();
    void failedSongsAreListedSortedByTitleOrFileName();
    void repairedAndChangedCopiesAreListed();
    void renamedCopiesAreListed();
    void failuresAloneCountAndOtherNoticesStandApart();
    void stopLineSaysWhyAndHowManySongsWereNotTried_data();
    void stopLineSaysWhyAndHowManySongsWereNotTried();
    void checkedCountIsSaidOnlyAfterARunWithTheCheck_data();
    void checkedCountIsSaidOnlyAfterARunWithTheCheck();
    void noticeListByKeyboardAndCopy();
    void aDestinationThatFillsUpIsSaidOnceInTheResult();
    void eachFailureLineTipsItsOwnPathAndReason_data();
    void eachFailureLineTipsItsOwnPathAndReason();
    void failureListByKeyboardAndCopy();
    void abortGivesUpTheSongInHandAndShowsPartialCounts_data();
    void abortGivesUpTheSongInHandAndShowsPartialCounts();
    void abortAnswersWhileTheCopyInHandIsStalled_data();
    void abortAnswersWhileTheCopyInHandIsStalled();
    void escapeAndCloseBoxDoNotStopTheRun();
    void pollShowsTheSongsDone();
    void copyInHandMovesWithinOneLargeSong();
    void targetShowsCountAndWholeMegabytes_data();
    void targetShowsCountAndWholeMegabytes();
    void resultShowsCountsAndWholeMegabytes_data();
    void resultShowsCountsAndWholeMegabytes();
    void resultClosesEveryWay_data();
    void resultClosesEveryWay();
    void workerThatCannotStartClosesOnTheFirstTickWithNothingDone();

private:
    // Shared by the tests that need a long run. They back it up into folders of their own and
    // leave its files alone, so one search serves them all.
    std::unique_ptr<Library> m_many;
};

void BackupDialogsTest::initTestCase()
{
    // Three artists with ten songs each: song 4 is s4.mp3, titled Song 4, by Artist 1.
    std::vector<SongFile> songs;
    for (int i = 0; i < kManySongs; ++i)
        songs.push_back(
            {"s" + std::to_string(i) + ".mp3", "Song " + std::to_string(i), "Artist " + std::to_string(i % 3)});
    m_many = std::make_unique<Library>(songs);
}

void BackupDialogsTest::progressLayoutHasTheTemplateControls()
{
    CBackupProgressDlg dialog(nullptr);
    // Turns dialog units into pixels for the dialog's own font, so the expected boxes hold for
    // whatever font the test machine has.
    const DialogUnits units(dialog.font());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("バックアップ処理中"));
    QCOMPARE(dialog.size(), QSize(units.X(208), units.Y(156)));
    // Equal limits mean the user cannot resize the box, so the fixed geometry checked below stays
    // valid.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    VerifyStatic(dialog, StaticWithText(dialog, QStringLiteral("バックアップ処理中です。\nしばらくお待ちください。")),
                 units.Rect(61, 14, 85, 24));
    QLabel* targetCaption = StaticWithText(dialog, QStringLiteral("対象曲数(サイズ) :"));
    VerifyStatic(dialog, targetCaption, units.Rect(42, 42, 62, 8));
    QLabel* doneCaption = StaticWithText(dialog, QStringLiteral("終了曲数 :"));
    VerifyStatic(dialog, doneCaption, units.Rect(66, 62, 38, 8));

    // Wide counts (about 10 TB of songs) still fit in the dialog.
    BackupRequest request;
    request.songCount = 99999;
    // The cast comes before the shift because 9999999 * 1048576 does not fit in 32 bits. Shown in
    // whole MB it comes back as 9999999.
    request.totalSize = uint64_t(9999999) << 20;
    BackupResult result;
    result.processed = 99999;
    // With no groups there is nothing to copy, so the run ends by itself and DoModal returns
    // without a click, however large the request claims to be.
    SongGroupList groups;
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &groups;
    QTimer::singleShot(0, &dialog, [&] {
        VerifyStatic(dialog, FindControl<QLabel>(&dialog, 1015), units.Rect(113, 42, 50, 8));
        VerifyStatic(dialog, FindControl<QLabel>(&dialog, 1016), units.Rect(113, 62, 53, 8));
    });
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(Text(dialog, 1015), QStringLiteral("99999 (9999999MB)"));
    // The labels keep their last text after the modal loop has ended, so they can still be
    // measured here.
    VerifyApart(targetCaption, FindControl<QLabel>(&dialog, 1015));
    VerifyApart(doneCaption, FindControl<QLabel>(&dialog, 1016));

    const auto* bar = FindControl<QProgressBar>(&dialog, 1017);
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->geometry(), units.Rect(33, 85, 144, 14));
    // The copy in hand, its line and its bar, below the songs' bar.
    const auto* file = FindControl<QLabel>(&dialog, 1018);
    QVERIFY(file != nullptr);
    QCOMPARE(file->geometry(), units.Rect(20, 106, 168, 8));
    const auto* fileBar = FindControl<QProgressBar>(&dialog, 1020);
    QVERIFY(fileBar != nullptr);
    QCOMPARE(fileBar->geometry(), units.Rect(33, 117, 144, 8));
    const auto* abort = FindControl<QPushButton>(&dialog, 1);
    QVERIFY(abort != nullptr);
    QCOMPARE(abort->text(), QStringLiteral("中断"));
    QCOMPARE(abort->geometry(), units.Rect(78, 135, 50, 14));
    // Being neither default nor autoDefault keeps QDialog from pressing the button when Return is
    // typed elsewhere in the box. Return and keypad Enter on the button itself are covered by the
    // abort test.
    QVERIFY(!abort->isDefault());
    QVERIFY(!abort->autoDefault());
}

void BackupDialogsTest::resultLayoutHasTheTemplateControlsAndKeepsCountsClearOfCaptions()
{
    CBackupResultDlg dialog(nullptr);
    const DialogUnits units(dialog.font());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("バックアップの結果"));
    QCOMPARE(dialog.size(), QSize(units.X(274), units.Y(340)));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    VerifyStatic(dialog, StaticWithText(dialog, QStringLiteral("コピー先 :")), units.Rect(17, 15, 38, 8));
    // Top to bottom as laid out; the step from 49 to 87 leaves room for the top of the failures
    // box. The spaces inside and after the captions count, since StaticWithText compares whole
    // texts.
    const struct {
        QString caption;
        QRect captionBox;
        int id;
        QRect valueBox;
    } rows[] = {
        {QStringLiteral("コピーした曲数(サイズ)   :"), units.Rect(35, 32, 83, 8), 1011, units.Rect(126, 32, 71, 8)},
        {QStringLiteral("コピー先に存在した曲数 :"), units.Rect(35, 49, 91, 8), 1012, units.Rect(126, 49, 72, 8)},
        {QStringLiteral("コピーに失敗した曲数     :  "), units.Rect(35, 87, 92, 8), 1013, units.Rect(126, 87, 88, 8)},
    };
    // Five-digit counts and a seven-digit size make the values wide, so a value that outgrows its
    // box or runs into a caption shows up here.
    BackupResult result;
    result.copied = 99999;
    result.copiedSize = uint64_t(9999999) << 20;
    result.present = 99999;
    result.failed = 99999;
    dialog.m_pResult = &result;
    QTimer::singleShot(0, &dialog, [&] {
        // The first row sets the column. The others must share its x, so moving one count alone
        // fails even when it clears its caption.
        const QLabel* first = FindControl<QLabel>(&dialog, rows[0].id);
        for (const auto& row : rows) {
            const QLabel* caption = StaticWithText(dialog, row.caption);
            VerifyStatic(dialog, caption, row.captionBox);
            // The counts may move right as one column to clear a caption
            // drawn wider than its box, but never left.
            const QLabel* value = FindControl<QLabel>(&dialog, row.id);
            QVERIFY(value != nullptr);
            QCOMPARE(value->x(), first->x());
            QVERIFY(value->x() >= row.valueBox.x());
            // The expected box moves by the same distance as the value, so the size, the height
            // and the fit inside the dialog are still checked after a shift to the right.
            VerifyStatic(dialog, value, row.valueBox.translated(value->x() - row.valueBox.x(), 0));
            VerifyApart(caption, value);
        }
        dialog.accept();
    });
    dialog.DoModal();
    QCOMPARE(Text(dialog, 1011), QStringLiteral("99999 ( 9999999MB )"));

    // The failures in their box, the run's other notices in one below it,
    // each list inside its own box.
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>();
    // findChildren returns siblings in the order they were added to the dialog, so the failures
    // box is expected first and the notices box second.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0]->title(), QStringLiteral("コピー失敗"));
    QCOMPARE(groups[0]->geometry(), units.Rect(16, 70, 243, 120));
    QCOMPARE(groups[1]->title(), QStringLiteral("その他のお知らせ"));
    QCOMPARE(groups[1]->geometry(), units.Rect(16, 196, 243, 72));
    const auto* list = FindControl<QListWidget>(&dialog, 1014);
    QVERIFY(list != nullptr);
    QCOMPARE(list->geometry(), units.Rect(21, 104, 232, 78));
    // The failures sort themselves by text, while the notices keep the order they were added in,
    // which groups them by kind.
    QVERIFY(list->isSortingEnabled());
    // Works because boxes and lists share the dialog's coordinates. In units, the failures list
    // ends at 104 + 78 = 182 inside a box that ends at 190; the notices end at 261 inside 268.
    QVERIFY(groups[0]->geometry().contains(list->geometry()));
    const auto* notices = FindControl<QListWidget>(&dialog, 1022);
    QVERIFY(notices != nullptr);
    QCOMPARE(notices->geometry(), units.Rect(21, 209, 232, 52));
    QVERIFY(!notices->isSortingEnabled());
    QVERIFY(groups[1]->geometry().contains(notices->geometry()));
    for (const QListWidget* each : {list, notices}) {
        QVERIFY(each->frameShape() != QFrame::NoFrame);
        QCOMPARE(each->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
    const auto* ok = FindControl<QPushButton>(&dialog, 1);
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), units.Rect(113, 318, 50, 14));
    QVERIFY(ok->isDefault());
    // One detail box below both lists serves either.
    const auto* detail = dialog.findChild<QPlainTextEdit*>();
    QVERIFY(detail != nullptr);
    QCOMPARE(detail->geometry(), units.Rect(16, 274, 243, 36));
    QVERIFY(detail->isReadOnly());
    // The detail box starts at 274 units, below the notices box that ends at 268, and itself ends
    // at 310, above the button at 318.
    QVERIFY(detail->y() > groups[1]->geometry().bottom());
    QVERIFY(ok->y() > detail->geometry().bottom());
    // A run that went to its end has no stop line.
    QVERIFY(FindControl<QLabel>(&dialog, 1021)->isHidden());
}

void BackupDialogsTest::finishedRunClosesByItselfAndReportsEveryCopy()
{
    // One song for A and two for B, so the copies land in two folders, one of which takes more
    // than one file.
    const Library library({{"a.mp3", "One", "A"}, {"b.mp3", "Two", "B"}, {"c.mp3", "Three", "B"}});
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    BackupResult result;

    QWidget owner;
    // A known position for the owner, shown and exposed before the dialog opens, because the frame
    // geometry used for the centre check is not settled until then.
    owner.setGeometry(50, 40, 500, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    CBackupProgressDlg dialog(&owner);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &library.Groups();
    bool visible = false;
    QString target;
    QString done;
    int barMaximum = -1;
    int barValue = -1;
    QPoint centre;
    // Reads the box as the modal loop begins, before the progress display has moved: the target is
    // already filled in, while the count and the bar still stand at 0.
    QTimer::singleShot(0, &dialog, [&] {
        visible = dialog.isVisible();
        target = Text(dialog, 1015);
        done = Text(dialog, 1016);
        barMaximum = FindControl<QProgressBar>(&dialog, 1017)->maximum();
        barValue = FindControl<QProgressBar>(&dialog, 1017)->value();
        centre = dialog.frameGeometry().center();
    });

    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(visible);
    QCOMPARE(target, QStringLiteral("3 (0MB)"));
    QCOMPARE(done, QStringLiteral("0"));
    QCOMPARE(barMaximum, 3);
    QCOMPARE(barValue, 0);
    // Two pixels of leeway take up the rounding when odd widths and heights are halved.
    QVERIFY((centre - owner.frameGeometry().center()).manhattanLength() <= 2);
    QVERIFY(!dialog.isVisible());

    // The count is atomic because the worker writes it during the run. The plain fields beside it
    // are read here only after DoModal has returned.
    QCOMPARE(result.processed.load(), 3);
    QCOMPARE(result.copied, 3);
    QCOMPARE(result.copiedSize, request.totalSize);
    // The artist gives the folder and the file keeps its own name, so b.mp3 and c.mp3 both stand
    // below B.
    for (const char* copy : {"/A/a.mp3", "/B/b.mp3", "/B/c.mp3"})
        QVERIFY2(std::filesystem::is_regular_file(destination.Path() + copy), copy);

    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("3 ( 0MB )"));
    QCOMPARE(shown.present, QStringLiteral("0"));
    QCOMPARE(shown.failed, QStringLiteral("0"));
    QVERIFY(shown.lines.isEmpty());
    QVERIFY(shown.notices.isEmpty());
    QVERIFY(shown.stop.isEmpty());
}

void BackupDialogsTest::failedSongsAreListedSortedByTitleOrFileName()
{
    // The groups run A, B, C, so the songs fail as Zulu, then the untitled
    // one: the reverse of the order their lines sort in.
    const Library library({{"z.mp3", "Zulu", "A"}, {"Bravo Track.mp3", "", "B"}, {"fine.mp3", "Fine", "C"}});
    // Makes sure the search really found no title; otherwise the fallback to the file name would
    // not be tested.
    QCOMPARE(library.SongOf("Bravo Track.mp3")->GetTitle(), std::string());
    // The files go after the search, so both songs are still in the groups and the request, and
    // fail when the worker tries to read them.
    std::filesystem::remove(library.PathOf("z.mp3"));
    std::filesystem::remove(library.PathOf("Bravo Track.mp3"));
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    BackupResult result;

    CBackupProgressDlg dialog(nullptr);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &library.Groups();
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(result.failures.size(), size_t(2));
    // The run records failures in group order. Checking this first shows that the sorted order
    // seen later comes from the dialog's list.
    QCOMPARE(result.failures[0].song, library.SongOf("z.mp3"));
    QCOMPARE(result.failures[1].song, library.SongOf("Bravo Track.mp3"));
    // An empty entry gives no line.
    result.failures.insert(result.failures.begin() + 1, BackupFailure{});

    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("1 ( 0MB )"));
    QCOMPARE(shown.present, QStringLiteral("0"));
    QCOMPARE(shown.failed, QStringLiteral("2"));
    // The untitled song shows as Bravo Track, the file name without .mp3, and so sorts before Zulu
    // although it failed second.
    QCOMPARE(shown.lines, (QStringList{Line("Bravo Track", library.PathOf("Bravo Track.mp3")),
                                       Line("Zulu", library.PathOf("z.mp3"))}));
}

// A disk that fills up ends the backup: the song that did not fit fails,
// the rest are not tried, and the stop line says why once, then how many
// songs were not tried; the failures list holds the failed song alone.
void BackupDialogsTest::aDestinationThatFillsUpIsSaidOnceInTheResult()
{
    const Library library({{"a.mp3", "One", "A"}, {"b.mp3", "Two", "B"}, {"c.mp3", "Three", "C"}});
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    BackupResult result;
    FillingDisk files;
    // One is copied, Two meets ENOSPC on its first slice, and Three is not tried: one copied, one
    // failed, one left over.
    files.fullAt = 2;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &library.Groups();
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));

    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("1 ( 0MB )"));
    QCOMPARE(shown.failed, QStringLiteral("1"));
    QCOMPARE(shown.lines, QStringList{Line("Two", library.PathOf("b.mp3"))});
    QVERIFY(shown.notices.isEmpty());
    // The reason stands on the first line and the untried songs on the second. The failure list
    // above has one line, so Three is counted here and nowhere else.
    QCOMPARE(shown.stop, QString::fromUtf8(kDestinationFull) + QStringLiteral("\nコピーを試していない曲数 : 1"));
}

// A copy cut short since the last backup is copied anew in place and counted
// as copied; a copy the user rewrote is kept, its song copied beside it.
// Each gets a notice of its own, the changed one naming the new copy; none
// is a failure.
void BackupDialogsTest::repairedAndChangedCopiesAreListed()
{
    const Library library({{"a.mp3", "One", "A"}, {"b.mp3", "Two", "B"}});
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    // Each run gets a new dialog but the same request and destination, so the second finds the
    // copies and the record of the first.
    const auto backUp = [&](BackupResult& result) {
        CBackupProgressDlg dialog(nullptr);
        dialog.m_pRequest = &request;
        dialog.m_pResult = &result;
        dialog.m_pGroups = &library.Groups();
        QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    };
    BackupResult first;
    backUp(first);
    QCOMPARE(first.copied, 2);

    const std::string cut = destination.Path() + "/A/a.mp3";
    const std::string rewritten = destination.Path() + "/B/b.mp3";
    // The time is read before the cut and put back after it, so this copy differs in size but not
    // in modification time. The other file gets new bytes and a new time, which marks it as the
    // user's edit.
    const auto mtime = std::filesystem::last_write_time(cut);
    std::filesystem::resize_file(cut, 10);
    std::filesystem::last_write_time(cut, mtime);
    std::ofstream(rewritten, std::ios::binary | std::ios::trunc) << "re-tagged by the user";
    BackupResult second;
    backUp(second);
    QCOMPARE(second.repaired, 1);

    const ShownResult shown = ShowResult(second);
    // Two copied: the repaired a.mp3 and the new file beside the rewritten b.mp3. Nothing counts
    // as present, since neither old copy could stand for its song.
    QCOMPARE(shown.copied, QStringLiteral("2 ( 0MB )"));
    QCOMPARE(shown.present, QStringLiteral("0"));
    QCOMPARE(shown.failed, QStringLiteral("0"));
    QVERIFY(shown.lines.isEmpty());
    // The name is taken, so the new copy gets a number before the extension: b.mp3 becomes b
    // (2).mp3.
    const std::string beside = destination.Path() + "/B/b (2).mp3";
    QCOMPARE(shown.notices, (QStringList{QString::fromStdString(kRepairedLine + cut),
                                         QString::fromStdString(kChangedLine + rewritten + " (" + kChangedNewCopy +
                                                                beside + ")")}));
    // The tip gives the path the line is less direct about: the source song for a repair, the new
    // copy for a changed file.
    QCOMPARE(shown.noticeTips, (QStringList{QString::fromStdString(library.PathOf("a.mp3")),
                                            QString::fromStdString(beside)}));
    QVERIFY(shown.stop.isEmpty());
    // Comparing sizes shows that both files were written out to their full length, not just that
    // they exist.
    QCOMPARE(std::filesystem::file_size(beside), std::filesystem::file_size(library.PathOf("b.mp3")));
    QCOMPARE(std::filesystem::file_size(cut), std::filesystem::file_size(library.PathOf("a.mp3")));
}

// A song copied under another name because the drive refused its own gets a
// line with its copy's path, and the path it would have had as its tip.
void BackupDialogsTest::renamedCopiesAreListed()
{
    const Library library({{"a.mp3", "夜に駆ける", "A"}});
    // Filled by hand instead of by a run. The dialog only shows these paths, so nothing has to
    // exist under /d.
    BackupResult result;
    result.copied = 1;
    result.renamed = {{library.SongOf("a.mp3"), "/d/A/a.mp3", "/d/A/夜に駆ける.mp3"}};
    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("1 ( 0MB )"));
    QVERIFY(shown.lines.isEmpty());
    QCOMPARE(shown.notices, QStringList{QString::fromStdString(kRenamedLine + std::string("/d/A/a.mp3"))});
    QCOMPARE(shown.noticeTips, QStringList{QStringLiteral("/d/A/夜に駆ける.mp3")});
}

// Every kind of line at once: the failures list holds exactly the failed
// songs, as many as the failed count says; the rest stand in the other
// list, each kind together in a fixed order.
void BackupDialogsTest::failuresAloneCountAndOtherNoticesStandApart()
{
    const Library library({{"a.mp3", "Alpha", "A"}, {"b.mp3", "Bravo", "B"}, {"c.mp3", "Charlie", "C"},
                           {"d.mp3", "Delta", "D"}});
    const std::string problem = "コピーの記録が壊れていたので、脇に置いて作り直しました";
    BackupResult result;
    result.copied = 3;
    result.present = 1;
    result.failed = 2;
    result.failures = {{library.SongOf("c.mp3"), "コピー元を読み込めません", ""},
                       {library.SongOf("d.mp3"), "コピー先に書き込めません", ""}};
    result.repaired = 1;
    result.repairs = {{library.SongOf("a.mp3"), "/d/A/a.mp3"}};
    result.renamed = {{library.SongOf("b.mp3"), "/d/B/b.mp3", "/d/B/Bravo?.mp3"}};
    // The second entry has no new copy. Its line then leaves out the brackets, and its tip falls
    // back on the changed file's own path.
    result.changedCopies = {{"/d/C/c.mp3", "/d/C/c (2).mp3"}, {"/d/D/d.mp3", ""}};
    result.outdatedCopies = {"/d/A/old.mp3"};
    result.catalogueProblem = problem;
    const ShownResult shown = ShowResult(result);

    QCOMPARE(shown.failed, QStringLiteral("2"));
    QCOMPARE(shown.lines, (QStringList{Line("Charlie", library.PathOf("c.mp3")), Line("Delta", library.PathOf("d.mp3"))}));
    // fromStdString reads the bytes as UTF-8, which the Japanese texts need.
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    // Repairs come first, then renamed, changed and outdated copies, and the catalogue's problem
    // last. Within a kind the lines keep the order of the result's list, as the two changed copies
    // show.
    QCOMPARE(shown.notices, (QStringList{q(kRepairedLine + std::string("/d/A/a.mp3")),
                                         q(kRenamedLine + std::string("/d/B/b.mp3")),
                                         q(kChangedLine + std::string("/d/C/c.mp3 (") + kChangedNewCopy + "/d/C/c (2).mp3)"),
                                         q(kChangedLine + std::string("/d/D/d.mp3")),
                                         q(kOutdatedLine + std::string("/d/A/old.mp3")), q(problem)}));
    QCOMPARE(shown.noticeTips, (QStringList{q(library.PathOf("a.mp3")), "/d/B/Bravo?.mp3", "/d/C/c (2).mp3",
                                            "/d/D/d.mp3", "/d/A/old.mp3", q(problem)}));
    QVERIFY(shown.stop.isEmpty());
}

// With no reason the line must say that the user stopped the run, even when 0 songs were left.
// With a reason the text starts with it, whatever stopped says.
void BackupDialogsTest::stopLineSaysWhyAndHowManySongsWereNotTried_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("notTried");
    QTest::addColumn<QString>("said");
    const QString full = QString::fromUtf8(kDestinationFull);
    const QString gone = QString::fromUtf8(kDestinationGone);
    QTest::newRow("stopped") << true << QString() << 2 << QStringLiteral("中断しました。コピーを試していない曲数 : 2");
    QTest::newRow("stopped after the last song")
        << true << QString() << 0 << QStringLiteral("中断しました。コピーを試していない曲数 : 0");
    QTest::newRow("a full destination") << false << full << 7 << full + "\nコピーを試していない曲数 : 7";
    // The destination's reason is the stop's: said once, not as 中断.
    QTest::newRow("a destination gone, stopped too") << true << gone << 3 << gone + "\nコピーを試していない曲数 : 3";
}

// The line stands under the counts and pushes the lists down: nothing it
// says is covered, and every control stays inside the box.
void BackupDialogsTest::stopLineSaysWhyAndHowManySongsWereNotTried()
{
    QFETCH(bool, stopped);
    QFETCH(QString, reason);
    QFETCH(int, notTried);
    QFETCH(QString, said);
    const Library library({{"a.mp3", "Alpha", "A"}});
    BackupResult result;
    result.copied = 1;
    result.failed = 1;
    result.failures = {{library.SongOf("a.mp3"), "コピー先に書き込めません", ""}};
    result.stopped = stopped;
    result.stopReason = reason.toStdString();
    result.notTried = notTried;
    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    const DialogUnits units(dialog.font());
    QString shown;
    // Faults are collected as text and compared after DoModal, so one run reports several at once
    // and the function still goes on to the click that closes the box.
    QStringList faults;
    QTimer::singleShot(0, &dialog, [&] {
        const auto* stop = FindControl<QLabel>(&dialog, 1021);
        shown = stop->isVisible() ? stop->text() : QString();
        // Measures the height the text needs when wrapped to the label's width. The 10000 is only
        // room to grow downwards, so the result is not limited by the rectangle.
        const QRect drawn = QFontMetrics(stop->font())
                                .boundingRect(QRect(0, 0, stop->width(), 10000), Qt::TextWordWrap, stop->text());
        if (drawn.height() > stop->height())
            faults << "the stop line is cut";
        // Control 1012, the present count, is the last line above the stop line, and the failed
        // caption is the first one below it. The two checks together pin the gap it must fit in.
        if (stop->geometry().top() <= FindControl<QLabel>(&dialog, 1012)->geometry().bottom())
            faults << "the stop line covers the counts";
        const QLabel* failedCaption = StaticWithText(dialog, QStringLiteral("コピーに失敗した曲数     :  "));
        if (stop->geometry().bottom() >= failedCaption->y())
            faults << "the failed count covers the stop line";
        for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
            if (stop->geometry().bottom() >= group->y())
                faults << group->title() + " covers the stop line";
        // Direct children only, because their geometry is in the dialog's coordinates. Widgets
        // inside a list or a text box are placed relative to their own parent.
        for (const QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!dialog.rect().contains(control->geometry()))
                faults << QString::fromLatin1(control->metaObject()->className()) + " lies outside the box";
        // 340 units is the height without a stop line, as the layout test fixes it. A box that
        // stayed at that height would have made room by squeezing something.
        if (dialog.height() <= units.Y(340))
            faults << "the box did not grow";
        FindControl<QPushButton>(&dialog, 1)->click();
    });
    dialog.DoModal();
    QCOMPARE(shown, said);
    QCOMPARE(faults, QStringList{});
}

void BackupDialogsTest::checkedCountIsSaidOnlyAfterARunWithTheCheck_data()
{
    // The column is an int because it is handed straight to m_bVerify, where 1 means the check was
    // on.
    QTest::addColumn<int>("verify");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("without the check") << 0 << false;
    QTest::newRow("with the check") << 1 << false;
    QTest::newRow("with the check, stopped") << 1 << true;
}

// With the check, the count stands among the others, under the present
// one, and pushes what lies below down, the stop line too; without it,
// there is no such line.
void BackupDialogsTest::checkedCountIsSaidOnlyAfterARunWithTheCheck()
{
    QFETCH(int, verify);
    QFETCH(bool, stopped);
    BackupResult result;
    result.copied = 3;
    result.present = 4;
    // Differs from the copied count, the present count and their sum of 7, so a 6 on screen can
    // only come from this field. It is set even without the check, where it must stay hidden.
    result.verified = 6;
    result.stopped = stopped;
    result.notTried = stopped ? 2 : 0;
    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    dialog.m_bVerify = verify;
    const DialogUnits units(dialog.font());
    const QString caption = QStringLiteral("コピー後に確認した曲数 :");
    bool captionShown = false;
    // A start value the dialog cannot produce. If the timer's function did not run, the comparison
    // fails, whereas an empty text means the line was looked for and not shown.
    QString count = QStringLiteral("not read");
    QStringList faults;
    QTimer::singleShot(0, &dialog, [&] {
        const QLabel* label = StaticWithText(dialog, caption);
        const QLabel* value = FindControl<QLabel>(&dialog, 1023);
        captionShown = label != nullptr && label->isVisible();
        count = value != nullptr && value->isVisible() ? value->text() : QString();
        if (captionShown) {
            // One row of 17 units below the present count: 49 + 17 = 66.
            VerifyStatic(dialog, label, units.Rect(35, 66, 91, 8));
            VerifyApart(label, value);
            if (value->x() != FindControl<QLabel>(&dialog, 1012)->x())
                faults << "the count stands out of the counts' column";
            const QLabel* stop = FindControl<QLabel>(&dialog, 1021);
            if (stop->isVisible() && stop->y() <= label->geometry().bottom())
                faults << "the stop line covers the checked count";
            // The lower edge of the last line shown above the boxes: the stop line if there is
            // one, else the checked count.
            const int above = stop->isVisible() ? stop->geometry().bottom() : label->geometry().bottom();
            for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
                if (group->y() <= above)
                    faults << group->title() + " covers a line above it";
        }
        for (const QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!dialog.rect().contains(control->geometry()))
                faults << QString::fromLatin1(control->metaObject()->className()) + " lies outside the box";
        // Checked without a stop line alone, since that line adds height of its own. The two parts
        // are converted separately because Y(340) + Y(17) may round differently from Y(357).
        if (verify == 1 && !stopped && dialog.height() != units.Y(340) + units.Y(17))
            faults << "the box did not grow by one line";
        FindControl<QPushButton>(&dialog, 1)->click();
    });
    dialog.DoModal();
    QCOMPARE(captionShown, verify == 1);
    QCOMPARE(count, verify == 1 ? QStringLiteral("6") : QString());
    QCOMPARE(faults, QStringList{});
}

// Tab walks the failures, then the notices; the detail box follows the list
// in focus, and Ctrl+C copies the notice's path and what it says.
void BackupDialogsTest::noticeListByKeyboardAndCopy()
{
    const Library library({{"a.mp3", "Alpha", "A"}});
    BackupResult result;
    result.failed = 1;
    result.failures = {{library.SongOf("a.mp3"), "コピー元を読み込めません", ""}};
    result.changedCopies = {{"/d/A/a.mp3", "/d/A/a (2).mp3"}};
    const QString alpha = QString::fromStdString(library.PathOf("a.mp3"));
    // On the clipboard a tab separates the path from the text and a newline ends the line. The
    // detail box shows the same two parts with a newline between them.
    const QString changed = QStringLiteral("/d/A/a.mp3\tコピーの後に変更されていたので残しました (新しいコピー : /d/A/a (2).mp3)\n");

    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    QStringList details;
    QString copied;
    QList<bool> focusWalk;
    QTimer::singleShot(0, &dialog, [&] {
        auto* failures = FindControl<QListWidget>(&dialog, 1014);
        auto* notices = FindControl<QListWidget>(&dialog, 1022);
        auto* detail = dialog.findChild<QPlainTextEdit*>();
        dialog.activateWindow();
        // Keyboard focus takes effect only in an active window, so the keys wait for that. The
        // outcome is kept as the first entry of focusWalk and checked after the loop.
        focusWalk << QTest::qWaitForWindowActive(&dialog);
        failures->setFocus();
        // Read straight after the focus arrives and before any arrow key: the first line must
        // already be highlighted and shown in full.
        details << detail->toPlainText();
        QTest::keyClick(failures, Qt::Key_Tab);
        focusWalk << (dialog.focusWidget() == notices);
        // The same detail box must now show the notice, although nothing was selected by hand in
        // the second list.
        details << detail->toPlainText();
        QTest::keyClick(notices, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        QTest::keyClick(notices, Qt::Key_Tab);
        focusWalk << (dialog.focusWidget() == detail);
        FindControl<QPushButton>(&dialog, 1)->click();
    });
    dialog.DoModal();
    QCOMPARE(focusWalk, (QList<bool>{true, true, true}));
    QCOMPARE(details, (QStringList{alpha + "\nコピー元を読み込めません",
                                   "/d/A/a.mp3\nコピーの後に変更されていたので残しました (新しいコピー : /d/A/a (2).mp3)"}));
    QCOMPARE(copied, changed);
}

void BackupDialogsTest::eachFailureLineTipsItsOwnPathAndReason_data()
{
    // Files that failed, in the order they failed ("-": an empty entry), and
    // the reasons beside them. tips: each line's tip from the top of the
    // sorted list, its file name standing for the path.
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QStringList>("tips");
    const QString unreadable = QStringLiteral("コピー元を読み込めません (Input/output error)");
    const QString full = QStringLiteral("コピー先に書き込めません (No space left on device)");

    // The reason for m.mp3 has its own prefix, so it differs from that of z.mp3. A dialog that
    // paired reasons with the sorted lines instead of the failed songs would give itself away.
    QTest::newRow("a reason each, failed out of sorted order")
        << QStringList{"z.mp3", "Bravo Track.mp3", "m.mp3"} << QStringList{unreadable, full, "m: " + unreadable}
        << QStringList{"Bravo Track.mp3\n" + full, "m.mp3\nm: " + unreadable, "z.mp3\n" + unreadable};
    // The empty entry's reason is passed over with it, not handed to the next song.
    QTest::newRow("an empty entry keeps the reasons in step")
        << QStringList{"z.mp3", "-", "m.mp3", "Bravo Track.mp3"}
        << QStringList{unreadable, "lost", "m: " + unreadable, full}
        << QStringList{"Bravo Track.mp3\n" + full, "m.mp3\nm: " + unreadable, "z.mp3\n" + unreadable};
    // m.mp3 has an empty reason and Bravo Track.mp3 lies past the end of the list. Both tips must
    // be the bare path, with no newline after it.
    QTest::newRow("an empty reason and reasons that stop short show the path alone")
        << QStringList{"z.mp3", "m.mp3", "Bravo Track.mp3"} << QStringList{unreadable, QString()}
        << QStringList{"Bravo Track.mp3", "m.mp3", "z.mp3\n" + unreadable};
    QTest::newRow("no reasons at all") << QStringList{"z.mp3", "m.mp3"} << QStringList{}
                                       << QStringList{"m.mp3", "z.mp3"};
    // A file name Qt would take for markup still reads as typed.
    QTest::newRow("a path that looks like markup")
        << QStringList{"z.mp3", "<b>Alpha  x.mp3"} << QStringList{unreadable, full}
        << QStringList{"<b>Alpha  x.mp3\n" + full, "z.mp3\n" + unreadable};
}

void BackupDialogsTest::eachFailureLineTipsItsOwnPathAndReason()
{
    QFETCH(QStringList, failed);
    QFETCH(QStringList, reasons);
    QFETCH(QStringList, tips);
    // All the files the rows can name, whichever of them fail. The last one has no title, so its
    // line starts with the file name as well.
    const Library library({{"z.mp3", "Zulu", "A"},
                           {"Bravo Track.mp3", "", "B"},
                           {"m.mp3", "Mike", "C"},
                           {"<b>Alpha  x.mp3", "", "D"}});
    BackupResult result;
    // A dash becomes a null song but keeps its reason, and an index past the reasons gives an
    // empty one. The third song with two reasons therefore fails with no reason.
    for (qsizetype i = 0; i < failed.size(); ++i)
        result.failures.push_back({failed[i] == "-" ? nullptr : library.SongOf(failed[i].toStdString()),
                                   i < reasons.size() ? reasons[i].toStdString() : std::string(), ""});
    result.failed = int32_t(result.failures.size());

    const ShownResult shown = ShowResult(result);
    // The sizes are compared before the loop, which indexes the shown lines and tips by the
    // expected rows.
    QCOMPARE(shown.tips.size(), tips.size());
    QCOMPARE(shown.lines.size(), tips.size());
    for (qsizetype row = 0; row < tips.size(); ++row) {
        // The text up to the first newline is the file name, which is swapped for the full path.
        // For "m.mp3\nreason" the tip wanted is the path of m.mp3, a newline and the reason.
        const QString file = tips[row].section(u'\n', 0, 0);
        const QString path = QString::fromStdString(library.PathOf(file.toStdString()));
        QString want = tips[row];
        want.replace(0, file.size(), path);
        // The line is that song's, and the lines are sorted.
        QVERIFY2(shown.lines[row].endsWith(" ( " + path + " )"), qPrintable(shown.lines[row]));
        QCOMPARE(TipAsRead(shown.tips[row]), want);
        if (row > 0)
            QVERIFY(shown.lines[row - 1] < shown.lines[row]);
    }
}

// Tab reaches the list, the highlighted line's path and reason show whole
// below it, and Ctrl+C copies the highlighted lines as "path<TAB>reason".
void BackupDialogsTest::failureListByKeyboardAndCopy()
{
    const Library library({{"z.mp3", "Zulu", "A"}, {"m.mp3", "Mike", "B"}, {"a.mp3", "Alpha", "C"}});
    const QString unreadable = QStringLiteral("コピー元を読み込めません (Input/output error)");
    const QString full = QStringLiteral("コピー先に書き込めません (No space left on device)");
    BackupResult result;
    // Alpha has no reason; the lines sort Alpha, Mike, Zulu.
    result.failures = {{library.SongOf("z.mp3"), unreadable.toStdString(), ""},
                       {library.SongOf("m.mp3"), full.toStdString(), ""},
                       {library.SongOf("a.mp3"), "", ""}};
    result.failed = 3;
    const QString alpha = QString::fromStdString(library.PathOf("a.mp3"));
    const QString mike = QString::fromStdString(library.PathOf("m.mp3"));
    const QString zulu = QString::fromStdString(library.PathOf("z.mp3"));

    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    QStringList focusWalk;
    QStringList details;
    QString copiedOne;
    QString copiedTwo;
    QTimer::singleShot(0, &dialog, [&] {
        auto* list = FindControl<QListWidget>(&dialog, 1014);
        auto* detail = dialog.findChild<QPlainTextEdit*>();
        auto* ok = FindControl<QPushButton>(&dialog, 1);
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Starting on the last stop shows that Tab wraps round to the list.
        ok->setFocus();
        // Turns the focused widget into a name, so a wrong tab order reads plainly in the failure
        // message.
        const auto where = [&] {
            QWidget* focus = dialog.focusWidget();
            return focus == list ? QStringLiteral("list") : focus == detail ? QStringLiteral("detail")
                                   : focus == ok                            ? QStringLiteral("ok")
                                                                            : QStringLiteral("other");
        };
        for (int i = 0; i < 3; ++i) {
            // The key goes to whichever widget has the focus at that moment, as a real key press
            // would, so leaving the detail box is tested too.
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            focusWalk << where();
        }
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab); // back on the list
        // Alpha is highlighted and has no reason, so the box holds the path alone.
        details << detail->toPlainText();
        QTest::keyClick(list, Qt::Key_Down);
        details << detail->toPlainText();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        copiedOne = QGuiApplication::clipboard()->text();
        // Shift extends the selection from Mike to Zulu. The detail box follows the current line,
        // Zulu, while the copy below takes both selected lines from top to bottom.
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        details << detail->toPlainText();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        copiedTwo = QGuiApplication::clipboard()->text();
        ok->click();
    });
    dialog.DoModal();

    QCOMPARE(focusWalk, (QStringList{"list", "detail", "ok"}));
    QCOMPARE(details, (QStringList{alpha, mike + "\n" + full, zulu + "\n" + unreadable}));
    QCOMPARE(copiedOne, mike + "\t" + full + "\n");
    QCOMPARE(copiedTwo, mike + "\t" + full + "\n" + zulu + "\t" + unreadable + "\n");
}

void BackupDialogsTest::abortGivesUpTheSongInHandAndShowsPartialCounts_data()
{
    // ended is what DoModal must return. The abort button counts as accepting whichever way it is
    // pressed; hiding the dialog counts as rejecting.
    QTest::addColumn<AbortBy>("by");
    QTest::addColumn<int>("ended");
    QTest::newRow("中断") << AbortBy::Button << int(QDialog::Accepted);
    QTest::newRow("Return") << AbortBy::Return << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << AbortBy::KeypadEnter << int(QDialog::Accepted);
    // Not through the box: the worker must still be stopped and joined.
    QTest::newRow("hidden from outside") << AbortBy::HiddenFromOutside << int(QDialog::Rejected);
}

void BackupDialogsTest::abortGivesUpTheSongInHandAndShowsPartialCounts()
{
    QFETCH(AbortBy, by);
    QFETCH(int, ended);
    TempDir destination;
    const BackupRequest request = m_many->Request(destination.Path());
    BackupResult result;
    SlowFiles files;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &m_many->Groups();
    // Waits for the third copy to begin, so there is finished work to keep, a copy to give up and
    // many songs still to come.
    WhenCopiesStarted(dialog, files, 3, [&] {
        switch (by) {
        case AbortBy::Button:
            FindControl<QPushButton>(&dialog, 1)->click();
            break;
        case AbortBy::Return:
            QTest::keyClick(FindControl<QPushButton>(&dialog, 1), Qt::Key_Return);
            break;
        case AbortBy::KeypadEnter:
            QTest::keyClick(FindControl<QPushButton>(&dialog, 1), Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case AbortBy::HiddenFromOutside:
            // Ends the modal loop without a click, so the abort button's own handling does not
            // take part.
            dialog.hide();
            break;
        }
    });

    QCOMPARE(dialog.DoModal(), ended);
    QVERIFY(!dialog.isVisible());
    // The copy under way when the abort came was given up and not counted
    // (unless the abort fell between two copies), and no later song was
    // touched.
    const int32_t processed = result.processed.load();
    QVERIFY(processed == files.started.load() || processed == files.started.load() - 1);
    // The abort came with the third copy begun, so two songs must be finished. Fewer than thirty
    // shows that it cut the run short.
    QVERIFY(processed >= 2);
    QVERIFY(processed < kManySongs);
    QCOMPARE(result.copied + result.present + result.failed, processed);
    QCOMPARE(result.copied, processed);
    // One file for each song counted. An extra one would be a temporary or half-written copy left
    // behind.
    QCOMPARE(FilesUnder(destination.Path()), processed);

    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("%1 ( 0MB )").arg(processed));
    QCOMPARE(shown.present, QStringLiteral("0"));
    QCOMPARE(shown.failed, QStringLiteral("0"));
    // Finished and untried songs add up to thirty: with 2 processed, the line says 28. The song
    // given up counts as untried.
    QCOMPARE(shown.stop, QStringLiteral("中断しました。コピーを試していない曲数 : %1").arg(kManySongs - processed));
}

void BackupDialogsTest::abortAnswersWhileTheCopyInHandIsStalled_data()
{
    QTest::addColumn<bool>("hangs");
    // A slice of a byte every 50 ms: the song would take minutes.
    QTest::newRow("a slow device") << false;
    // A read that does not return until the test lets it.
    QTest::newRow("a read that hangs") << true;
}

// The copy of the only song is stalled in the file layer; "中断" says so at
// once, the box keeps answering, and it closes with no temporary file left
// and the song not counted.
void BackupDialogsTest::abortAnswersWhileTheCopyInHandIsStalled()
{
    QFETCH(bool, hangs);
    const Library library({{"a.mp3", "One", "A"}});
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    BackupResult result;
    StalledFiles files;
    files.hangs = hangs;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &library.Groups();
    QString said;
    // These start at the values the test does not want, so it fails if the timer's function is not
    // reached. temporaryGoneWhileHanging is set in the hanging row alone.
    bool buttonLeftEnabled = true;
    bool temporaryWhileStalled = false;
    bool temporaryGoneWhileHanging = false;
    bool paintedWhileStopping = false;
    // Its own timer, because WhenCopiesStarted counts copies begun and this test has to wait for
    // slices within one copy.
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&] {
        // From the second slice on the temporary file exists and the copy is stuck inside the file
        // layer, which is the moment the abort has to cope with.
        if (files.slices.load() < 2)
            return;
        poll->stop();
        temporaryWhileStalled = FilesUnder(destination.Path()) == 1;
        FindControl<QPushButton>(&dialog, 1)->click();
        said = StaticWithText(dialog, QStringLiteral("中断しています。\nしばらくお待ちください。")) != nullptr
                   ? QStringLiteral("stopping")
                   : QString();
        buttonLeftEnabled = FindControl<QPushButton>(&dialog, 1)->isEnabled();
        // The box still paints while the worker stops.
        dialog.repaint();
        paintedWhileStopping = true;
        if (hangs) {
            // The file has to vanish while the read is still blocked, so the release must come
            // after this wait and not before it. The slow case needs no release, as its slices
            // return by themselves.
            temporaryGoneWhileHanging = QTest::qWaitFor([&] { return FilesUnder(destination.Path()) == 0; }, 5000);
            files.released = true;
        }
    });
    poll->start(1);

    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(temporaryWhileStalled);
    QCOMPARE(said, QStringLiteral("stopping"));
    QVERIFY(!buttonLeftEnabled);
    QVERIFY(paintedWhileStopping);
    // True for the hanging read and still false for the slow device, where it is not measured.
    QCOMPARE(temporaryGoneWhileHanging, hangs);
    QCOMPARE(result.processed.load(), 0);
    QCOMPARE(result.copied + result.present + result.failed, 0);
    QCOMPARE(FilesUnder(destination.Path()), 0);
}

void BackupDialogsTest::escapeAndCloseBoxDoNotStopTheRun()
{
    TempDir destination;
    const BackupRequest request = m_many->Request(destination.Path());
    BackupResult result;
    SlowFiles files;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &m_many->Groups();
    // Both flags start false and are set only while copies are under way, so they also show that
    // the keys were tried during the run.
    bool closeRefused = false;
    bool stayed = false;
    WhenCopiesStarted(dialog, files, 1, [&] {
        QTest::keyClick(FindControl<QPushButton>(&dialog, 1), Qt::Key_Escape);
        // close() returns false when the dialog ignores the close event. Had it been accepted, the
        // modal loop would end early and the counts below would fall short.
        closeRefused = !dialog.close();
        stayed = dialog.isVisible();
    });

    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(closeRefused);
    QVERIFY(stayed);
    QCOMPARE(result.processed.load(), kManySongs);
    QCOMPARE(result.copied, kManySongs);
    QCOMPARE(FilesUnder(destination.Path()), kManySongs);
}

void BackupDialogsTest::pollShowsTheSongsDone()
{
    TempDir destination;
    const BackupRequest request = m_many->Request(destination.Path());
    BackupResult result;
    SlowFiles files;
    files.holdAt = 5;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &m_many->Groups();
    bool shown = false;
    // The wait processes events, so the dialog's own ticks keep coming while the worker is held.
    // The label and the bar must show 3 at the same moment.
    WhenCopiesStarted(dialog, files, files.holdAt, [&] {
        // The fifth copy is held; the fourth takes its name only once the
        // fifth is written (each copy goes to disk while the next is
        // written), so three songs are done and a tick must show 3.
        shown = QTest::qWaitFor([&] {
            return Text(dialog, 1016) == QLatin1String("3")
                   && FindControl<QProgressBar>(&dialog, 1017)->value() == 3;
        });
        // Released whether or not the wait succeeded; otherwise the worker would stay held and
        // DoModal would not return to report the failure.
        files.released = true;
    });

    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(shown);
    QCOMPARE(result.processed.load(), kManySongs);
}

// A song of about 3 MiB copied a MiB at a time, each step let go by the
// test: the copy's line and its bar move within the song while the songs
// done stay at 0.
void BackupDialogsTest::copyInHandMovesWithinOneLargeSong()
{
    // 7800 frames of 417 bytes are 3252600 bytes, between 3 MiB (3145728) and 4 MiB (4194304). The
    // copy therefore stops at offsets 0, 1, 2 and 3 MiB, one for each step of the loop below.
    const Library library({{"big.mp3", "Big", "A", 7800}});
    const auto size = std::filesystem::file_size(library.PathOf("big.mp3"));
    // Guards that arithmetic: another size would change both the 3 in the expected texts and the
    // number of stops.
    QVERIFY(size > 3 * uint64_t(SteppedFiles::kStep) && size < 4 * uint64_t(SteppedFiles::kStep));
    TempDir destination;
    const BackupRequest request = library.Request(destination.Path());
    BackupResult result;
    SteppedFiles files;
    CBackupProgressDlg dialog(nullptr, &files);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &library.Groups();
    QStringList seen;
    QList<int> bars;
    QStringList songsDone;
    QTimer::singleShot(0, &dialog, [&] {
        const auto* line = FindControl<QLabel>(&dialog, 1018);
        const auto* bar = FindControl<QProgressBar>(&dialog, 1020);
        for (int step = 0; step <= 3; ++step) {
            const QString want = QStringLiteral("コピー中 : big.mp3 (%1 / 3 MB)").arg(step);
            // Bytes done as a share of the whole file, scaled to the bar and rounded down. The
            // multiplication comes first and in 64 bits; one MiB moves the bar a little under a
            // third of its length.
            const int wantBar = int(uint64_t(step) * SteppedFiles::kStep * bar->maximum() / size);
            // The copy is standing at offset step MiB while this waits, so the display has time to
            // catch up. On a timeout nothing is added and seen comes out short.
            if (QTest::qWaitFor([&] { return line->text() == want && bar->value() == wantBar; })) {
                seen << line->text();
                bars << bar->value();
            }
            songsDone << Text(dialog, 1016);
            // Lets exactly one more MiB through: after step 0 the copy runs to offset 1 MiB and
            // waits there, because steps is 1 and not above 1.
            files.steps = step + 1;
        }
        // Any value above 3 frees the rest of the copy; the large one leaves room to spare.
        files.steps = 100;
    });
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(songsDone, QStringList(4, QStringLiteral("0")));
    QCOMPARE(seen, (QStringList{"コピー中 : big.mp3 (0 / 3 MB)", "コピー中 : big.mp3 (1 / 3 MB)",
                                "コピー中 : big.mp3 (2 / 3 MB)", "コピー中 : big.mp3 (3 / 3 MB)"}));
    // Checked before the line below indexes four entries.
    QCOMPARE(bars.size(), 4);
    QVERIFY(bars[0] == 0 && bars[1] > bars[0] && bars[2] > bars[1] && bars[3] > bars[2]);
    QCOMPARE(result.copied, 1);
    QCOMPARE(std::filesystem::file_size(destination.Path() + "/A/big.mp3"), size);
}

// Sizes are rounded down to whole MiB: 5 * 1024 is 5120, 1048575 bytes give 0, and 2097151 bytes
// give 1.
void BackupDialogsTest::targetShowsCountAndWholeMegabytes_data()
{
    QTest::addColumn<int>("songCount");
    QTest::addColumn<qulonglong>("totalSize");
    QTest::addColumn<QString>("target");
    QTest::newRow("5 GiB") << 7 << qulonglong(5) * 1024 * 1024 * 1024 << QStringLiteral("7 (5120MB)");
    QTest::newRow("a byte under 1 MiB") << 1 << qulonglong(1024 * 1024 - 1) << QStringLiteral("1 (0MB)");
    QTest::newRow("a byte under 2 MiB") << 2 << qulonglong(2 * 1024 * 1024 - 1) << QStringLiteral("2 (1MB)");
}

void BackupDialogsTest::targetShowsCountAndWholeMegabytes()
{
    QFETCH(int, songCount);
    QFETCH(qulonglong, totalSize);
    QFETCH(QString, target);
    // The groups stay empty, so the run ends at once and no such amount of data is needed. The
    // target line and the bar's range come from the request alone.
    BackupRequest request;
    request.songCount = songCount;
    request.totalSize = totalSize;
    BackupResult result;
    SongGroupList groups;
    CBackupProgressDlg dialog(nullptr);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &groups;
    QString shown;
    int barMaximum = -1;
    QTimer::singleShot(0, &dialog, [&] {
        shown = Text(dialog, 1015);
        barMaximum = FindControl<QProgressBar>(&dialog, 1017)->maximum();
    });
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(shown, target);
    QCOMPARE(barMaximum, songCount);
}

void BackupDialogsTest::resultShowsCountsAndWholeMegabytes_data()
{
    QTest::addColumn<int>("copied");
    QTest::addColumn<qulonglong>("copiedSize");
    QTest::addColumn<int>("present");
    QTest::addColumn<QString>("copiedText");
    QTest::addColumn<QString>("presentText");
    // Unsigned and 64 bits wide, so 5 * 1024 * mib is worked out without overflow. One byte short
    // of the next MiB, the size must still show as 5120.
    const qulonglong mib = 1024 * 1024;
    QTest::newRow("nothing") << 0 << qulonglong(0) << 0 << QStringLiteral("0 ( 0MB )") << QStringLiteral("0");
    QTest::newRow("a byte under 1 MiB") << 2 << mib - 1 << 5 << QStringLiteral("2 ( 0MB )") << QStringLiteral("5");
    // A size cut to 32 bits would show 1024MB.
    QTest::newRow("above 4 GiB") << 900 << 5 * 1024 * mib + mib - 1 << 12 << QStringLiteral("900 ( 5120MB )")
                                 << QStringLiteral("12");
}

void BackupDialogsTest::resultShowsCountsAndWholeMegabytes()
{
    QFETCH(int, copied);
    QFETCH(qulonglong, copiedSize);
    QFETCH(int, present);
    QFETCH(QString, copiedText);
    QFETCH(QString, presentText);
    BackupResult result;
    // Keeps the result consistent with a finished run, in which the processed songs are the copied
    // and the present ones when none failed.
    result.processed = copied + present;
    result.copied = copied;
    result.copiedSize = copiedSize;
    result.present = present;
    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, copiedText);
    QCOMPARE(shown.present, presentText);
    QCOMPARE(shown.failed, QStringLiteral("0"));
    QVERIFY(shown.lines.isEmpty());
}

void BackupDialogsTest::resultClosesEveryWay_data()
{
    // Holds a Qt key code, or 0 for a click on OK, or -1 for closing the window; neither of those
    // two is sent as a key.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("ended");
    QTest::newRow("OK") << 0 << int(QDialog::Accepted);
    QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("close box") << -1 << int(QDialog::Rejected);
}

void BackupDialogsTest::resultClosesEveryWay()
{
    QFETCH(int, key);
    QFETCH(int, ended);
    BackupResult result;
    CBackupResultDlg dialog(nullptr);
    dialog.m_pResult = &result;
    QTimer::singleShot(0, &dialog, [&] {
        if (key == 0)
            FindControl<QPushButton>(&dialog, 1)->click();
        else if (key == -1)
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key(key));
    });
    QCOMPARE(dialog.DoModal(), ended);
    QVERIFY(!dialog.isVisible());
}

void BackupDialogsTest::workerThatCannotStartClosesOnTheFirstTickWithNothingDone()
{
    TempDir destination;
    const BackupRequest request = m_many->Request(destination.Path());
    BackupResult result;
    CBackupProgressDlg dialog(nullptr);
    dialog.m_pRequest = &request;
    dialog.m_pResult = &result;
    dialog.m_pGroups = &m_many->Groups();
    // Armed right before DoModal, so that the thread refused is the worker the dialog starts and
    // not an earlier one.
    FailNextThreadStart();
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    // The refusal must have been used up. If it were still pending, no thread start was tried and
    // the zeros below would prove nothing.
    QVERIFY(!ThreadStartRefusalPending());
    QCOMPARE(Text(dialog, 1016), QStringLiteral("0"));
    QCOMPARE(result.processed.load(), 0);
    // Completely empty: neither artist folders nor a catalogue were made before the worker was
    // known to run.
    QVERIFY(std::filesystem::is_empty(destination.Path()));

    const ShownResult shown = ShowResult(result);
    QCOMPARE(shown.copied, QStringLiteral("0 ( 0MB )"));
    QCOMPARE(shown.present, QStringLiteral("0"));
    QCOMPARE(shown.failed, QStringLiteral("0"));
    QVERIFY(shown.lines.isEmpty());
}

// Supplies a main that creates the QApplication and runs the slots. The .moc file below is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(BackupDialogsTest)
#include "BackupDialogsTest.moc"
