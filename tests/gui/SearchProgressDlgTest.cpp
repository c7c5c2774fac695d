/*
 * Drives CSearchProgressDlg through its real modal loop against temporary folder trees, checking
 * its layout, its live song count, and how it ends when finished, aborted, hidden or unable to
 * start a thread. DoModal blocks, so whatever must happen during a search is queued beforehand as
 * a timer that fires inside that loop and records what it sees in local variables. Those are
 * checked once DoModal has returned. The CSongList handed to the dialog receives the results, and
 * the tests compare it with the count the box shows. Two tests share one large tree, built once
 * before they run, and neither changes it.
 */
#include "FakePrompts.h"
#include "ThreadStartRefusal.h"
#include "search/ui/CSearchProgressDlg.h"

#include "Mp3Builder.h"
#include "TempDir.h"
#include "TooDeepFolder.h"
#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Large enough that a search of it outlasts the box's first count by far:
// the worker never waits for the box, so only the tree's size keeps the
// search under way when a test presses "中断". Hard links of one song make
// it quickly.
constexpr int kLargeTreeSongs = 100000;

// Searches the whole widget tree below the dialog and returns the first match, or null. A widget
// without the property reads as 0, so only nonzero ids identify a control.
QWidget* Control(const QWidget& dialog, int id)
{
    for (QWidget* child : dialog.findChildren<QWidget*>())
        if (child->property("controlId").toInt() == id)
            return child;
    return nullptr;
}

// A missing label gives an empty string, which differs from "0", so a comparison with an expected
// count fails instead of dereferencing null.
QString CountText(const CSearchProgressDlg& dialog)
{
    const auto* label = qobject_cast<QLabel*>(Control(dialog, 1019));
    return label != nullptr ? label->text() : QString();
}

QPushButton* AbortButton(const CSearchProgressDlg& dialog)
{
    return qobject_cast<QPushButton*>(Control(dialog, 1));
}

// Runs action inside the dialog's modal loop once the count shows a first
// song, with the search of the large tree still under way.
void WhenFirstCounted(CSearchProgressDlg& dialog, std::function<void()> action)
{
    // The dialog owns the timer, so a poll that never saw a song is destroyed along with it.
    auto* poll = new QTimer(&dialog);
    // The action is captured by value because this function returns before the first tick. The
    // dialog is captured by reference and must outlive the timer, which its ownership of the timer
    // ensures.
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, action] {
        if (CountText(dialog) == QLatin1String("0"))
            return;
        // Stopped before the action runs, so the action happens once even if it lets events be
        // processed.
        poll->stop();
        action();
    });
    // An interval of 0 fires whenever the event loop is idle, so nothing is polled until DoModal
    // starts running its loop.
    poll->start(0);
}

// Being a set, the result ignores the order in which songs were found and merges equal titles, so
// tests that care about the number also check GetCount. Walking the list moves its
// GetFirst/GetNext position.
std::set<std::string> Titles(CSongList& songs)
{
    std::set<std::string> titles;
    for (CSongInfo* song = songs.GetFirst(); song != nullptr; song = songs.GetNext())
        titles.insert(song->GetTitle());
    return titles;
}

} // namespace

class SearchProgressDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the test slots; a failure here keeps them from running.
    void initTestCase();
    void layoutHasTheTemplateControls();
    void emptyRootShowsZeroAtTheOwnersOriginAndClosesByItself();
    void countsEverySongFound();
    void abortKeepsTheSongsFoundSoFarAndFurtherPressesDoNothing();
    void boxHiddenFromOutsideStillEndsTheWorkerBeforeReturning();
    void workerThatCannotStartLeavesTheListAsItWas();
    void foldersThatCannotBeReadAreSaidOnceWithTheList();

private:
    TempDir m_largeTree;
};

void SearchProgressDlgTest::initTestCase()
{
    // A file takes some 65,000 links at most: one song file per 50,000.
    std::vector<std::string> songs;
    // With 100000 songs this runs for 0 and 50000, giving two source files. Their .data names set
    // them apart from the .mp3 links made below.
    for (int i = 0; i < kLargeTreeSongs; i += 50000)
        songs.push_back(m_largeTree.Write("song" + std::to_string(i) + ".data", mp3::Song("t", "a", "b", "Rock", 1)));
    // Song 73421, for example, links to source file 1 (73421 / 50000) as d734/s73421.mp3. Its
    // folder was made at song 73400, the first of that hundred, so numbers must go up one by one
    // for a folder to exist before its links.
    for (int i = 0; i < kLargeTreeSongs; ++i) {
        const std::string& song = songs[static_cast<size_t>(i / 50000)];
        const std::string folder = m_largeTree.Path() + "/d" + std::to_string(i / 100);
        if (i % 100 == 0)
            QVERIFY(::mkdir(folder.c_str(), 0755) == 0);
        QVERIFY(::link(song.c_str(), (folder + "/s" + std::to_string(i) + ".mp3").c_str()) == 0);
    }
}

void SearchProgressDlgTest::layoutHasTheTemplateControls()
{
    CSongList songs;
    // The dialog takes the address of the path, so the string is a named variable declared ahead
    // of it. DoModal is never called here, so the path is not searched.
    const std::string root = "/nonexistent";
    CSearchProgressDlg dialog(&songs, &root, nullptr);
    const DialogUnits units(dialog.font());

    const auto* message = qobject_cast<QLabel*>(Control(dialog, 1001));
    QVERIFY(message != nullptr);
    QCOMPARE(message->text(), QStringLiteral("MP3ファイルを検索中です。\nしばらくお待ちください。"));
    QLabel* caption = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("発見した曲数 :"))
            caption = label;
    QVERIFY(caption != nullptr);
    // The caption carries no control id, which is why it had to be found by its text above.
    QVERIFY(!caption->property("controlId").isValid());
    const auto* count = qobject_cast<QLabel*>(Control(dialog, 1019));
    QVERIFY(count != nullptr);
    QCOMPARE(count->text(), QStringLiteral("0"));
    const QPushButton* abort = AbortButton(dialog);
    QVERIFY(abort != nullptr);
    QCOMPARE(abort->text(), QStringLiteral("中断"));
    QVERIFY(abort->isDefault());

    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.width() >= units.X(169));
    QVERIFY(dialog.height() >= units.Y(89));
    // Positions relative to the first static, so the drawn edge does not
    // count. A static may be wider than its layout box, never narrower.
    const QPoint origin = message->pos() - QPoint(units.X(40), units.Y(10));
    // Shifts a template box by the origin found from the message label, then wants the same top
    // left corner and height but accepts extra width.
    const auto startsAt = [&](const QWidget* control, const QRect& box) {
        const QRect placed = box.translated(origin);
        const QRect actual = control->geometry();
        return actual.topLeft() == placed.topLeft() && actual.height() == placed.height()
               && actual.width() >= placed.width();
    };
    QVERIFY(startsAt(message, units.Rect(40, 10, 88, 27)));
    QVERIFY(startsAt(caption, units.Rect(41, 42, 50, 8)));
    QVERIFY(startsAt(count, units.Rect(96, 42, 46, 13)));
    // Unlike the labels, the button must match its box exactly, width included.
    QCOMPARE(abort->geometry(), units.Rect(59, 68, 50, 14).translated(origin));
    // The template leaves 5 units between the two, as the caption ends at 41 + 50 = 91 and the
    // count starts at 96. A caption widened to fit its text must still not reach the count.
    QVERIFY(caption->geometry().right() < count->geometry().left());
    for (const QWidget* control : dialog.findChildren<QWidget*>())
        QVERIFY(dialog.rect().contains(control->geometry()));

    // Each Japanese line is drawn whole, and both lines of the message show.
    const QFontMetrics metrics(dialog.font());
    for (const QString& line : message->text().split('\n'))
        QVERIFY2(metrics.horizontalAdvance(line) <= message->width(), qPrintable(line));
    QVERIFY(metrics.horizontalAdvance(caption->text()) <= caption->width());
    QVERIFY(2 * metrics.lineSpacing() <= message->height());
}

void SearchProgressDlgTest::emptyRootShowsZeroAtTheOwnersOriginAndClosesByItself()
{
    TempDir root;
    root.Write("notes.txt", "not a song");
    root.Write("empty/readme.md", "");
    // The owner is a main window, whose menu bar is not part of its client area.
    QMainWindow owner;
    owner.menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    auto* client = new QWidget;
    owner.setCentralWidget(client);
    owner.setGeometry(200, 100, 600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Confirms that the menu bar really separates the two origins; if they coincided, the position
    // check below could not tell which one the dialog used.
    QVERIFY(client->mapToGlobal(QPoint(0, 0)) != owner.mapToGlobal(QPoint(0, 0)));

    CSongList songs;
    CSearchProgressDlg dialog(&songs, &root.Path(), &owner);
    bool visible = false;
    QString shownCount;
    QPoint shownAt;
    // Runs as soon as the modal loop starts. It only records values, because a failing QCOMPARE
    // would return from the lambda and not from the test.
    QTimer::singleShot(0, &dialog, [&] {
        visible = dialog.isVisible();
        shownCount = CountText(dialog);
        shownAt = dialog.pos();
    });

    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(visible);
    QCOMPARE(shownCount, QStringLiteral("0"));
    QCOMPARE(shownAt, client->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(songs.GetCount(), 0);
    QVERIFY(songs.GetFirst() == nullptr);
    QVERIFY(!dialog.isVisible());
}

void SearchProgressDlgTest::countsEverySongFound()
{
    // Many batches: the box ends showing every song the list holds.
    {
        TempDir many;
        const std::string song = mp3::Song("s", "Artist", "Album", "Pop", 1);
        // Spreads the songs over seven folders, d0 to d6, since 1999 / 300 is 6.
        for (int i = 0; i < 2000; ++i)
            many.Write("d" + std::to_string(i / 300) + "/" + std::to_string(i) + ".mp3", song);
        CSongList songs;
        CSearchProgressDlg dialog(&songs, &many.Path(), nullptr);
        QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
        QCOMPARE(songs.GetCount(), 2000);
        QCOMPARE(CountText(dialog), QStringLiteral("2000"));
    }

    TempDir root;
    root.Write("a.mp3", mp3::Song("One", "Artist", "Album", "Pop"));
    // The upper-case extension must count as a song too, while the .jpg beside it must not, which
    // gives three in all.
    root.Write("sub/b.MP3", mp3::Song("Two", "Artist", "Album", "Pop"));
    root.Write("sub/deeper/c.mp3", mp3::Song("Three", "Artist", "Album", "Pop"));
    root.Write("sub/cover.jpg", "jpeg");

    CSongList songs;
    CSearchProgressDlg dialog(&songs, &root.Path(), nullptr);
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(songs.GetCount(), 3);
    QCOMPARE(CountText(dialog), QStringLiteral("3"));
    QCOMPARE(Titles(songs), (std::set<std::string>{"One", "Two", "Three"}));
}

void SearchProgressDlgTest::abortKeepsTheSongsFoundSoFarAndFurtherPressesDoNothing()
{
    CSongList songs;
    songs.m_bAbort = 1; // a left-over abort must not stop the new search
    CSearchProgressDlg dialog(&songs, &m_largeTree.Path(), nullptr);
    // These start out as failing values, so the test also fails if the action never runs.
    bool stayedAfterFirstPress = false;
    bool stayedAfterFurtherPresses = false;
    bool closeRefused = false;
    int32_t abortFlag = 0;
    QString saidAtOnce;
    WhenFirstCounted(dialog, [&] {
        AbortButton(dialog)->click();
        stayedAfterFirstPress = dialog.isVisible();
        saidAtOnce = qobject_cast<QLabel*>(Control(dialog, 1001))->text();
        // Tries each further way to press or dismiss: the button again, Return for the default
        // button, Escape, and closing the window. close() returns false when the dialog ignores
        // the request.
        AbortButton(dialog)->click();
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        closeRefused = !dialog.close();
        stayedAfterFurtherPresses = dialog.isVisible();
        abortFlag = songs.m_bAbort.load();
    });

    // An aborted search still ends as Accepted; hiding the box, tested next, gives Rejected.
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QVERIFY(stayedAfterFirstPress);
    QCOMPARE(saidAtOnce, QStringLiteral("中断しています。\nしばらくお待ちください。"));
    QVERIFY(stayedAfterFurtherPresses);
    QVERIFY(closeRefused);
    QCOMPARE(abortFlag, 1);
    // More than none but fewer than all shows that the abort stopped the search partway and kept
    // what it had found.
    QVERIFY(songs.GetCount() > 0);
    QVERIFY(songs.GetCount() < kLargeTreeSongs);
    QCOMPARE(CountText(dialog), QString::number(songs.GetCount()));
    QCOMPARE(songs.GetFirst()->GetTitle(), std::string("t"));
}

void SearchProgressDlgTest::boxHiddenFromOutsideStillEndsTheWorkerBeforeReturning()
{
    CSongList songs;
    // Held by pointer so that the test can destroy the dialog and then still read the list.
    auto dialog = std::make_unique<CSearchProgressDlg>(&songs, &m_largeTree.Path(), nullptr);
    WhenFirstCounted(*dialog, [&] { dialog->hide(); });

    QCOMPARE(dialog->DoModal(), int(QDialog::Rejected));
    // Every song the worker sent was counted, and the worker is gone: the
    // list can be read and the dialog destroyed.
    QCOMPARE(CountText(*dialog), QString::number(songs.GetCount()));
    // Falling short of the full tree shows that hiding cut the search off, rather than DoModal
    // waiting for it to run to its end.
    QVERIFY(songs.GetCount() < kLargeTreeSongs);
    dialog.reset();
    QVERIFY(songs.GetFirst() != nullptr);
}

void SearchProgressDlgTest::workerThatCannotStartLeavesTheListAsItWas()
{
    TempDir before;
    before.Write("old.mp3", mp3::Song("Old", "Artist", "Album", "Pop"));
    TempDir after;
    after.Write("new1.mp3", mp3::Song("New", "Artist", "Album", "Pop"));
    after.Write("new2.mp3", mp3::Song("Newer", "Artist", "Album", "Pop"));

    CSongList songs;
    // Fills the list directly, without the dialog, so there is an earlier result to preserve.
    songs.Search(before.Path(), nullptr);
    CSearchProgressDlg dialog(&songs, &after.Path(), nullptr);
    FailNextThreadStart();
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    // The refusal was used up by the DoModal above, so that run did try to start a thread and the
    // next one is free to succeed.
    QVERIFY(!ThreadStartRefusalPending());
    QCOMPARE(CountText(dialog), QStringLiteral("0"));
    QCOMPARE(songs.GetCount(), 1);
    QCOMPARE(Titles(songs), std::set<std::string>{"Old"});

    // The same dialog searches once a thread can be started again.
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    // "Old" is gone: a search that does run replaces the earlier contents instead of adding to
    // them.
    QCOMPARE(Titles(songs), (std::set<std::string>{"New", "Newer"}));
    QCOMPARE(CountText(dialog), QStringLiteral("2"));
}

void SearchProgressDlgTest::foldersThatCannotBeReadAreSaidOnceWithTheList()
{
    // Folders too deep to open stand for any the search cannot read: root
    // opens a folder of mode 000.
    TempDir root;
    root.Write("a.mp3", mp3::Song("One", "Artist", "Album", "Pop"));
    std::vector<std::unique_ptr<TooDeepFolder>> deep;
    // Two more than the twenty the message lists by name, so the closing line has a remainder to
    // report.
    for (int i = 0; i < 22; ++i)
        deep.push_back(std::make_unique<TooDeepFolder>(root.Path(), "deep" + std::to_string(i),
                                                       mp3::Song("Lost", "Artist", "Album", "Pop")));
    QMainWindow owner;
    // Collects the prompts raised during the run, so their text, buttons and icon can be examined
    // afterwards.
    FakePrompts prompts;
    CSongList songs;
    CSearchProgressDlg dialog(&songs, &root.Path(), &owner);
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    QCOMPARE(Titles(songs), std::set<std::string>{"One"});
    QCOMPARE(songs.GetUnreadable().size(), size_t(22));

    QCOMPARE(prompts.messages.size(), size_t(1));
    const FakePrompts::Message& said = prompts.messages.front();
    QVERIFY(said.text.startsWith(
        QStringLiteral("読めないフォルダが 22 個ありました。これらのフォルダの曲は検索されていません。\n\n")));
    QVERIFY(said.caption.isEmpty());
    QCOMPARE(said.buttons, PromptButtons::Ok);
    QCOMPARE(said.icon, PromptIcon::Warning);
    // The first twenty in walk order, each with its reason, then how many more.
    const QStringList lines = said.text.split('\n');
    QCOMPARE(lines.size(), 2 + 20 + 1);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(lines[2 + i], QString::fromStdString(songs.GetUnreadable()[size_t(i)].path)
                                   + QStringLiteral(" : フォルダを開けません (File name too long)"));
    QCOMPARE(lines.back(), QStringLiteral("ほか 2 個"));

    // A search that could read everything says nothing.
    deep.clear();
    QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
    // The collected messages add up over both runs, so a size still at 1 means the second run
    // raised none.
    QCOMPARE(prompts.messages.size(), size_t(1));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(SearchProgressDlgTest)
#include "SearchProgressDlgTest.moc"
