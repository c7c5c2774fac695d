// The whole window, driven as a user would: start-up, searches from the
// control strip and the menu, ticking, tabs, and the single-instance rule.
#include "FakeDriveQuery.h"
#include "FakePrompts.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "WindowDriver.h"
#include "app/CAboutDlg.h"
#include "app/CClientView.h"
#include "app/CControlPane.h"
#include "app/CMainFrame.h"
#include "app/CMainPanel.h"
#include "app/CMerrowbyApp.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"
#include "browse/ui/CTarvo_KindWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// The tree's one top-level item bears this text once a search has run; before that it reads
// "検索してください". Comparing the current item's text with it shows that no group is chosen.
const QString kAll = QString::fromUtf8("すべて");

// The three songs are picked so that each grouping gives other counts: by artist 2 and 1 (the song
// without an artist goes under "その他"), by album X 2 and Y 1. The labels and totals expected in
// many tests below are worked out from these tags, so a changed tag changes them too.
void WriteSongs(const TempDir& dir, const std::string& folder)
{
    dir.Write(folder + "/F00/A1.mp3", mp3::Song("朝", "Artist A", "Album X", "Rock", 20));
    dir.Write(folder + "/F01/A2.mp3", mp3::Song("昼", "Artist A", "Album Y", "Rock", 20));
    dir.Write(folder + "/F01/B1.mp3", mp3::Song("夜", "", "Album X", "Pop", 20));
}

// What the two backup dialogs showed, copied out as text while they were open, so that the tests
// can compare it after the dialogs are closed. A dialog that never came up leaves its fields
// empty, and the comparison then fails on that.
struct BackupSeen {
    QString destinationText; // the settings' folder text when it opened
    QString shownDestination; // beside the result's "コピー先 :"
    // The labels' raw text, not numbers: copied carries the size as well, as in "3 ( 0MB )".
    QString copied, present, failed;
    QStringList failures;
};

// One backup from the Backup button into destination, reading the result.
BackupSeen RunBackup(Window& w, const std::string& destination, bool nameByTitle = false)
{
    BackupSeen seen;
    // The driver's timer fires inside the event loops that run while a dialog is open, which is
    // how the handlers get their turn. They hold references to seen and to the arguments, so the
    // driver has to stay local to this call.
    DialogDriver driver;
    driver.handlers[QString::fromUtf8("バックアップの設定")] = [&](QWidget* settings) {
        auto* edit = FindControl<QLineEdit>(settings, 1002);
        // Read before it is overwritten: this is the folder the box proposed by itself, which
        // shows what an earlier backup left in the settings.
        seen.destinationText = edit->text();
        edit->setText(QString::fromStdString(destination));
        // Set both ways, not just ticked when wanted, because the box opens with the choice of the
        // last backup and would otherwise carry it into this one.
        FindControl<QCheckBox>(settings, 1008)->setChecked(nameByTitle);
        FindControl<QPushButton>(settings, 1)->click();
    };
    driver.handlers[QString::fromUtf8("バックアップの結果")] = [&](QWidget* result) {
        // The path comes from the label's tool tip, so the comparison with the destination does
        // not depend on the text the label displays.
        seen.shownDestination = FindControl<QLabel>(result, 1010)->toolTip();
        seen.copied = FindControl<QLabel>(result, 1011)->text();
        seen.present = FindControl<QLabel>(result, 1012)->text();
        seen.failed = FindControl<QLabel>(result, 1013)->text();
        auto* list = FindControl<QListWidget>(result, 1014);
        for (int i = 0; i < list->count(); ++i)
            seen.failures << list->item(i)->text();
        // Closing the result ends its modal loop; without this click the backup would not return
        // to the test.
        FindControl<QPushButton>(result, 1)->click();
    };
    // The button goes through the same steps as a user's click. The handlers above must be in
    // place by now, since the settings box can open before click() returns.
    FindControl<QPushButton>(w.Frame(), 4130)->click();
    Window::Settle();
    return seen;
}

} // namespace

// Each Window gets its own runtime directory, so the single-instance lock of one test does not
// stop the next. The settings directory is shared by the whole run, though, so the source, folder
// and backup choices of one test are still there in later ones, and the order of the slots matters
// where a test expects an untouched setting.
class WindowTest : public QObject {
    Q_OBJECT

    // The settings of the windows started here, apart from the user's.
    TempDir m_config;

private slots:
    void initTestCase()
    {
        // Qt Test calls this slot once before the first test, so the variable is in place before a
        // window reads or writes its settings.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.Path()));
    }

    void startUpBuildsTheWindowTree()
    {
        Window w;
        QCOMPARE(w.Frame()->windowTitle(), QStringLiteral("Merrowby"));
        const QList<QAction*> menus = w.Frame()->menuBar()->actions();
        QStringList titles;
        for (QAction* menu : menus)
            titles << menu->text();
        QCOMPARE(titles, (QStringList{"ファイル(&F)", "検索(&O)", "バックアップ(&B)", "ヘルプ(&H)"}));
        // Menu items are found by the same id property as the controls. Other tests trigger three
        // of these: 32772 starts a search, 32773 a backup and 57664 opens the about box.
        for (const int command : {57665, 32772, 32773, 57664}) {
            QAction* item = FindControl<QAction>(w.Frame(), command);
            QVERIFY2(item != nullptr && item->isEnabled(), qPrintable(QString::number(command)));
        }

        // The expected places are worked out from the panel's real rectangle, not from the size
        // asked for, so the check still holds where the window's minimum size overrides the
        // request. With a panel 600 high the browse pane gets the upper 500 pixels and the strip
        // the lower 100.
        for (const QSize size : {QSize(1024, 720), QSize(500, 400), QSize(1400, 300)}) {
            w.Frame()->resize(size);
            Window::Settle();
            const QRect panel = w.Panel()->contentsRect();
            const QRect controls = w.Controls()->geometry();
            QCOMPARE(controls.height(), 100);
            QCOMPARE(controls.bottom(), panel.bottom());
            QCOMPARE(controls.width(), panel.width());
            QCOMPARE(w.Browse()->geometry(), QRect(panel.left(), panel.top(), panel.width(), panel.height() - 100));
        }
        // Before a search the tree holds a single placeholder item; a search later replaces its
        // text by kAll.
        QCOMPARE(w.Tree()->topLevelItemCount(), 1);
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), QString::fromUtf8("検索してください"));

        // Qt's own texts are Japanese too, whatever the locale.
        QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        // The box is never shown; its buttons exist once it is constructed. Looking for contained
        // text leaves room for a mnemonic added to the caption.
        QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QString::fromUtf8("はい")),
                 qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QString::fromUtf8("いいえ")));
    }

    // The focus starts on "検索開始" and is drawn before any key is pressed.
    void firstFocusIsOnTheSearchButtonAndShows()
    {
        Window w;
        // Qt reports no focus widget until the window is active, so the wait has to come before
        // the comparison.
        QVERIFY(QTest::qWaitForWindowActive(w.Frame()));
        auto* search = FindControl<QPushButton>(w.Frame(), 4129);
        QCOMPARE(QApplication::focusWidget(), search);
        Window::Settle();
        QStyleOptionButton option;
        option.initFrom(search);
        QVERIFY(option.state & QStyle::State_HasFocus);
        // Many styles draw the focus frame only when this flag is set, and initFrom() takes it
        // from the window. Having the focus alone would therefore not prove that it can be seen.
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    }

    // The desktop finds the window's menu entry by its desktop file name;
    // the window, the about box and the installed icons are one picture.
    void windowNamesItsMenuEntryAndShowsTheInstalledIcon()
    {
        Window w;
        const QString id = QGuiApplication::desktopFileName();
        QVERIFY2(QFile::exists(QStringLiteral(MERROWBY_DATA_DIR "/") + id + QStringLiteral(".desktop")), qPrintable(id));

        // Both pictures are brought to one pixel format before they are compared, so that a
        // difference means different pixels and not a different storage format.
        const QImage installed = QImage(QStringLiteral(MERROWBY_INSTALLED_ICON_48)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(installed.size(), QSize(48, 48));
        // A known pixel is checked first, so that two equally blank pictures could not pass the
        // comparison below.
        QCOMPARE(installed.pixelColor(24, 8), QColor(0x2b, 0x5d, 0x8c)); // the disc, above the note
        QCOMPARE(w.Frame()->windowIcon().pixmap(48).toImage().convertToFormat(QImage::Format_ARGB32), installed);

        CAboutDlg about(w.Frame());
        const QLabel* icon = FindControl<QLabel>(&about, 128);
        QVERIFY(!icon->pixmap().isNull());
        // The window icon is rendered at the size of the label's own pixmap, so the two can be
        // compared pixel by pixel whatever size the about box uses.
        QCOMPARE(icon->pixmap().toImage(), w.Frame()->windowIcon().pixmap(icon->size()).toImage());
    }

    // When the view becomes too small it leaves the panel where it was instead of squeezing it,
    // and once there is room again the panel fills the view as before.
    void clientViewKeepsThePanelWhenTooSmall()
    {
        Window w;
        w.Frame()->resize(800, 600);
        Window::Settle();
        const QRect before = w.Panel()->geometry();
        // The window never gets this small; the view on its own keeps the rule.
        CClientView* view = w.Frame()->ClientView();
        // resize() is held to the widget's minimum size, so without clearing it the view would
        // never reach the 90 pixels that bring on the rule.
        view->setMinimumSize(0, 0);
        view->resize(90, 600);
        QCOMPARE(w.Panel()->geometry(), before);
        w.Frame()->resize(900, 650);
        Window::Settle();
        QCOMPARE(w.Panel()->geometry(), view->contentsRect());
    }

    // The first size fits the screen; the smallest still shows the whole
    // control strip.
    // Also run at scale factor 2 on a screen of 1366x768 (gui_window_scaled),
    // where the strip is wider than the screen: the window still fits, and
    // the view scrolls to show the strip.
    void windowFitsTheScreenAndKeepsTheStripWhole()
    {
        Window w;
        const QSize available = w.Frame()->screen()->availableGeometry().size();
        QVERIFY(w.Frame()->width() <= available.width());
        QVERIFY(w.Frame()->height() <= available.height());
        QVERIFY(w.Frame()->minimumWidth() <= available.width());
        QVERIFY(w.Frame()->minimumHeight() <= available.height());
        w.Frame()->show();
        // The request is far below the minimum on purpose: Qt holds it to the smallest allowed
        // size, and that size is what the checks below look at.
        w.Frame()->resize(100, 100);
        Window::Settle();
        // At scale factor 2 a screen of 1366x768 leaves at most 683x384 logical pixels, so that
        // run takes this branch. The view then keeps its minimum size inside the scroll area and
        // the larger checks below do not apply.
        if (available.width() < 800 || available.height() < 500) {
            auto* scroller = qobject_cast<QScrollArea*>(w.Frame()->centralWidget());
            QVERIFY(scroller != nullptr);
            // One bar with a range is enough, as the screen may be too small in just one
            // direction.
            QVERIFY(scroller->horizontalScrollBar()->maximum() > 0 || scroller->verticalScrollBar()->maximum() > 0);
            QCOMPARE(w.Frame()->ClientView()->size(), w.Frame()->ClientView()->minimumSize());
            return;
        }
        QVERIFY(w.Frame()->width() >= w.Frame()->minimumSizeHint().width());
        // The rightmost control ends 770 pixels into the strip.
        QVERIFY(w.Controls()->width() >= 770);
        // Even at the smallest window size the lists above the strip must keep a usable height.
        QVERIFY(w.Browse()->height() >= 150);
        // A control's geometry is given in its parent's coordinates, so this comparison with the
        // strip's own rectangle holds for controls placed directly on the strip.
        for (const int id : {4129, 4130, 4148, 4149}) {
            QWidget* control = FindControl<QWidget>(w.Frame(), id);
            QVERIFY2(w.Controls()->rect().contains(control->geometry()), qPrintable(QString::number(id)));
        }
    }

    // Every category tab shows its caption whole in each style Qt ships, and
    // the four stand within the pane's usual width (250 pixels), none behind
    // scroll arrows. Also run at scale factor 2 (gui_window_scaled).
    void tabCaptionsShowWhole_data()
    {
        // One row for each style the installed Qt offers, so the number of runs depends on the
        // machine.
        QTest::addColumn<QString>("style");
        for (const QString& key : QStyleFactory::keys())
            QTest::newRow(qPrintable(key)) << key;
    }

    void tabCaptionsShowWhole()
    {
        QFETCH(QString, style);
        // The style is kept by name because setStyle() destroys the application's previous style
        // object, and a pointer to it would dangle.
        const QString before = QApplication::style()->name();
        // The style belongs to the whole application. The guard puts it back even when a failed
        // check leaves the function early, so later tests run in the usual one. The pane is
        // declared after it and so is destroyed before the style changes back.
        const auto restore = qScopeGuard([&] { QApplication::setStyle(before); });
        QVERIFY(QApplication::setStyle(style) != nullptr);
        CTarvo_KindWnd pane;
        pane.resize(250, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        auto* tabs = FindControl<QTabBar>(&pane, 4097);
        QCOMPARE(tabs->count(), 4);
        for (int i = 0; i < tabs->count(); ++i) {
            // The caption's room as the style lays the tab out for drawing.
            QStyleOptionTab option;
            // The tab's option is filled by hand because QTabBar's own initStyleOption() is
            // protected. Shape, rectangle and text are what the style is given here to work out
            // the room for the caption.
            option.initFrom(tabs);
            option.shape = tabs->shape();
            option.rect = tabs->tabRect(i);
            option.text = tabs->tabText(i);
            const int room = tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &option, tabs).width();
            // The flag keeps the "&" of a mnemonic out of the width, as it is not drawn as a
            // character of its own.
            const int needed = tabs->fontMetrics().size(Qt::TextShowMnemonic, option.text).width();
            QVERIFY2(room >= needed, qPrintable(QStringLiteral("%1: %2 pixels for %3").arg(option.text).arg(room).arg(needed)));
            // right() is the last pixel inside the rectangle, so 249 still fits a pane of 250
            // pixels. Tabs pushed behind scroll arrows would lie beyond it.
            QVERIFY2(tabs->tabRect(i).right() < 250, qPrintable(option.text));
        }
    }

    // Two ways of starting a second instance are tried against one running window: another
    // application object in this process, then the real program as a child process. Both have to
    // end with code 0 and bring the first window forward.
    void secondInstanceEndsAtOnce()
    {
        Window w;
        // The spy has to be connected before the second instance starts, or it could miss the
        // signal.
        QSignalSpy raised(w.app.get(), &CMerrowbyApp::Raised);
        // Minimized first, so that coming forward is a change that can be seen.
        w.Frame()->showMinimized();
        // The Window constructor has set XDG_RUNTIME_DIR for this process, so the second instance
        // looks for its lock in the same directory and meets the first one's.
        CMerrowbyApp second(w.drives);
        QVERIFY(!second.InitInstance());
        QVERIFY(second.MainFrame() == nullptr);
        // Finding a running instance counts as success; a lock that cannot be taken gives 1
        // instead, as the next test shows.
        QCOMPARE(second.ExitCodeWithoutWindow(), 0);
        // The running window comes forward instead.
        QVERIFY(raised.wait(5000));
        QVERIFY(!w.Frame()->isMinimized());
        QVERIFY(w.Frame()->isVisible());

        // The program itself, started while this one holds the lock.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets the offscreen platform so that it needs no display, and the running
        // window's runtime directory so that both compete for one lock.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(w.runtime.Path()));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MERROWBY_GUI), {});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // waitForFinished() does not run this process's event loop, so the child's request may
        // still be waiting when it returns. The macro keeps processing events until the count is
        // 2: one from the instance above and one from the program.
        QTRY_COMPARE(raised.count(), 2);
    }

    // A lock file planted where the lock goes (here a link, which is never
    // followed): a message says why, no window opens, and the program ends
    // with 1.
    void plantedLockSaysWhyAndFails()
    {
        // Window cannot be used here, because its constructor aborts the test program when
        // InitInstance() fails, and failure is what this test expects. The parts are therefore put
        // together by hand.
        TempDir runtime;
        const std::string path = runtime.Path() + "/MyAppMutex";
        // The link has the lock file's own name. Refusing to follow it makes the open fail with
        // the system error whose text, "Too many levels of symbolic links", is expected at the end
        // of the message.
        QVERIFY(::symlink("/etc/passwd", path.c_str()) == 0);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
        FakeDriveQuery drives;
        // The application is not handed this object, yet its messages land here, so it must exist
        // before InitInstance() runs.
        FakePrompts prompts;
        CMerrowbyApp app(drives);
        QVERIFY(!app.InitInstance());
        QVERIFY(app.MainFrame() == nullptr);
        QCOMPARE(app.ExitCodeWithoutWindow(), 1);
        QCOMPARE(prompts.messages.size(), size_t(1));
        QCOMPARE(prompts.messages[0].text,
                 QString::fromUtf8("起動を一つに限るためのロックを取得できないため、起動できません。\n")
                     + QString::fromStdString(path) + QStringLiteral(" (Too many levels of symbolic links)"));
        QCOMPARE(prompts.messages[0].caption, QStringLiteral("Merrowby"));
        QVERIFY(prompts.messages[0].icon == PromptIcon::Warning);
    }

    void folderSearchFillsTreeListAndTotals()
    {
        TempDir music;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        // The confirmation is the one message expected: a search that succeeds says nothing more.
        QCOMPARE(w.prompts.messages.size(), size_t(1));
        QCOMPARE(w.prompts.messages[0].text, QString::fromUtf8("検索を開始しますか？"));
        QCOMPARE(w.prompts.messages[0].caption, QString::fromUtf8("検索開始"));
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), kAll);
        QCOMPARE(w.Tree()->currentItem(), w.Tree()->topLevelItem(0));
        // A label reads "[ticked/songs] name". The song without an artist is counted under "その他",
        // which comes last.
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] Artist A", "[0/1] その他"}));
        QCOMPARE(w.List()->model()->rowCount(), 3);
        // Several labels share id 4162, and the second argument picks one by its position: 0 is
        // the drive text, 1 the song count and 2 the size.
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 0 / 3"));
        QCOMPARE(w.Text(4162, 2), QString::fromUtf8("選択サイズ : 0 / 0 MB"));
    }

    // First the search is refused at the confirmation, then it is confirmed with no folder given.
    // In both cases the tree must still show its placeholder.
    void answeringNoOrNoFolderChangesNothing()
    {
        Window w;
        FindControl<QRadioButton>(w.Frame(), 4147)->setChecked(true);
        FindControl<QLineEdit>(w.Frame(), 4149)->setText("/tmp");
        w.prompts.answers.push_back(PromptAnswer::No);
        w.Panel()->OnSearchStart(); // the menu's way in: the same steps
        Window::Settle();
        QCOMPARE(w.prompts.messages.size(), size_t(1));
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), QString::fromUtf8("検索してください"));

        FindControl<QLineEdit>(w.Frame(), 4149)->clear();
        w.prompts.answers.push_back(PromptAnswer::Yes);
        FindControl<QAction>(w.Frame(), 32772)->trigger();
        Window::Settle();
        // One message from the refused search, then two from this one: the confirmation comes
        // first, and the missing folder is noticed after the Yes.
        QCOMPARE(w.prompts.messages.size(), size_t(3));
        QCOMPARE(w.prompts.messages[2].text, QString::fromUtf8("ドライブまたはフォルダを指定してください。"));
        QCOMPARE(w.prompts.messages[2].caption, QString::fromUtf8("フォルダの指定"));
        QVERIFY(w.prompts.messages[2].icon == PromptIcon::Warning);
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), QString::fromUtf8("検索してください"));
    }

    void tickingRelabelsAndTotals()
    {
        TempDir music;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        QAbstractItemModel* model = w.List()->model();
        // Tick the row of 朝 (Artist A).
        int row = 0;
        // The row is looked up by title so that the test does not depend on the list's order; the
        // check after the loop catches a title that is not there.
        while (row < model->rowCount() && model->index(row, 0).data().toString() != QString::fromUtf8("朝"))
            ++row;
        QVERIFY(row < model->rowCount());
        QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[1/2] Artist A", "[0/1] その他"}));
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 1 / 3"));

        // Another tab regroups; the tick stays and is counted.
        FindControl<QTabBar>(w.Frame(), 4097)->setCurrentIndex(1);
        Window::Settle();
        // The ticked song 朝 is on Album X, so the tick shows up there as 1 of 2 although it was
        // set under the artist tab.
        QCOMPARE(w.GroupLabels(), (QStringList{"[1/2] Album X", "[0/1] Album Y"}));
        QCOMPARE(w.Tree()->currentItem()->text(0), kAll);
        QCOMPARE(model->rowCount(), 3);

        // A group on show: unticking relabels it.
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(0));
        Window::Settle();
        QCOMPARE(model->rowCount(), 2);
        // Select all works on the list on show, here the two songs of Album X. The song on Album Y
        // stays unticked, which gives 2 of 3 in the strip.
        w.Browse()->DetailPane()->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[2/2] Album X", "[0/1] Album Y"}));
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 2 / 3"));
        w.Browse()->DetailPane()->OnSongDeselectAll();
        Window::Settle();
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] Album X", "[0/1] Album Y"}));
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 0 / 3"));
    }

    // The filter stays through tabs and groups and applies to each list; the
    // songs it hides keep their ticks, counted in the strip, and select all
    // ticks only the songs shown.
    void filterStaysThroughTabsAndGroupsAndKeepsTicks()
    {
        TempDir music;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        QAbstractItemModel* model = w.List()->model();
        // Reads the list as titles, with "+" behind a ticked one, so that one comparison covers
        // the rows, their order and their ticks.
        const auto names = [&] {
            QStringList shown;
            for (int row = 0; row < model->rowCount(); ++row)
                shown << model->index(row, 0).data().toString()
                             + (model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? "+" : "");
            return shown;
        };
        // This order is relied on just below, where row 2 is ticked as 朝.
        QCOMPARE(names(), (QStringList{"夜", "昼", "朝"}));
        QVERIFY(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
        Window::Settle();
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 1 / 3"));

        auto* filter = FindControl<QLineEdit>(w.Frame(), 4113);
        // Full-width lower-case letters and a full-width space have to find "Album Y": the filter
        // disregards both letter width and case.
        filter->setText(QString::fromUtf8("ａｌｂｕｍ　Ｙ"));
        Window::Settle();
        QCOMPARE(names(), (QStringList{"昼"}));
        // The ticked 朝 is hidden by the filter now, yet the strip still counts it. The tree's
        // labels go on counting the hidden songs as well.
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 1 / 3"));
        QCOMPARE(w.GroupLabels(), (QStringList{"[1/2] Artist A", "[0/1] その他"}));

        w.ShowTab(1);
        QCOMPARE(filter->text(), QString::fromUtf8("ａｌｂｕｍ　Ｙ"));
        QCOMPARE(names(), (QStringList{"昼"}));
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(0)); // Album X
        Window::Settle();
        // No song of Album X matches, so the list is empty. The filter is not dropped to fill it,
        // and choosing Album Y brings 昼 back.
        QCOMPARE(names(), QStringList{});
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(1)); // Album Y
        Window::Settle();
        QCOMPARE(names(), (QStringList{"昼"}));
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0));
        Window::Settle();

        w.Browse()->DetailPane()->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(names(), (QStringList{"昼+"}));
        // The count is 2 from one visible tick: 昼, ticked just now, and 朝, ticked earlier and
        // still hidden.
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 2 / 3"));
        QCOMPARE(w.GroupLabels(), (QStringList{"[1/2] Album X", "[1/1] Album Y"}));

        // Escape in the filter box empties it, and the full list comes back with both ticks in
        // place.
        QTest::keyClick(filter, Qt::Key_Escape);
        Window::Settle();
        QCOMPARE(filter->text(), QString());
        QCOMPARE(names(), (QStringList{"夜", "昼+", "朝+"}));
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 2 / 3"));
    }

    void tickingUnderAllLabelsAsFromScratch_data()
    {
        // songs: song i belongs to album i % albums; commands run in order
        // with 「すべて」 current in the album tab: "all", "none", "row R"
        // (its check box), "range A B" (rows A to B highlighted, then Space).
        QTest::addColumn<int>("songs");
        QTest::addColumn<int>("albums");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("selected");
        QTest::newRow("select all, one album") << 3 << 1 << QStringList{"all"} << 3;
        QTest::newRow("select all, an album per song") << 12 << 12 << QStringList{"all"} << 12;
        // Songs that were already ticked must not be counted twice: the result is 20, not 22.
        QTest::newRow("select all over some ticked") << 20 << 7 << QStringList{"row 3", "row 9", "all"} << 20;
        QTest::newRow("deselect all") << 20 << 7 << QStringList{"all", "none"} << 0;
        QTest::newRow("deselect all, some ticked") << 20 << 7 << QStringList{"row 0", "row 19", "none"} << 0;
        // Both ends belong to the range, so rows 2 to 13 are 12 songs.
        QTest::newRow("range ticks") << 20 << 6 << QStringList{"range 2 13"} << 12;
        // The first row of the range decides the direction. Row 5 is ticked, so Space unticks rows
        // 5 to 9, and 20 - 5 leaves 15.
        QTest::newRow("range led by a ticked row unticks") << 20 << 6 << QStringList{"all", "range 5 9"} << 15;
        QTest::newRow("two ranges") << 30 << 9 << QStringList{"range 0 4", "range 20 29"} << 15;
    }

    // Labels are updated as ticks change, and built anew when a tab is opened. The test runs the
    // commands, keeps the labels that the updates produced, forces a rebuild and expects the same
    // labels, so a slip in the updating shows as a difference.
    void tickingUnderAllLabelsAsFromScratch()
    {
        QFETCH(int, songs);
        QFETCH(int, albums);
        QFETCH(QStringList, commands);
        QFETCH(int, selected);
        TempDir music;
        // The remainder spreads the songs unevenly: 20 songs over 7 albums give albums 0 to 5
        // three songs each and album 6 two.
        for (int i = 0; i < songs; ++i)
            music.Write("m/S" + std::to_string(i) + ".mp3",
                        mp3::Song("曲" + std::to_string(i), "Artist", "Album " + std::to_string(i % albums), "Rock", 20));
        Window w;
        w.SearchFolder(music.Path() + "/m");
        QTabBar* tabs = FindControl<QTabBar>(w.Frame(), 4097);
        tabs->setCurrentIndex(1);
        Window::Settle();
        QCOMPARE(w.Tree()->currentItem()->text(0), kAll);
        QAbstractItemModel* model = w.List()->model();
        QCOMPARE(model->rowCount(), songs);

        for (const QString& command : commands) {
            const QStringList words = command.split(u' ');
            if (words[0] == "all") {
                w.Browse()->DetailPane()->OnSongSelectAll();
            } else if (words[0] == "none") {
                w.Browse()->DetailPane()->OnSongDeselectAll();
            } else if (words[0] == "row") {
                // A click on a check box turns it over, so the new state is worked out from the
                // present one.
                const QModelIndex cell = model->index(words[1].toInt(), 0);
                const bool ticked = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                QVERIFY(model->setData(cell, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole));
            } else {
                w.List()->setFocus();
                // The current row is set before the selection because setting it changes the
                // selection too; the other way round the range would be lost. It also makes row A
                // the one that leads the range.
                w.List()->setCurrentIndex(model->index(words[1].toInt(), 0));
                w.List()->selectionModel()->select(
                    QItemSelection(model->index(words[1].toInt(), 0), model->index(words[2].toInt(), 0)),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                // The key goes through the list's own handling, so this covers ticking many rows
                // at once, unlike the model call used for "row".
                QTest::keyClick(w.List(), Qt::Key_Space);
            }
            Window::Settle();
        }

        // Labels and totals as a fresh tree counts them from the marks.
        const QStringList labels = w.GroupLabels();
        QCOMPARE(labels.size(), albums);
        int labelled = 0;
        // Takes the number between "[" and "/": in "[12/20] Album 0" the slash is at 3, so two
        // characters from position 1 give 12. The sum over the albums has to equal the number of
        // ticked songs.
        for (const QString& label : labels)
            labelled += label.mid(1, label.indexOf(u'/') - 1).toInt();
        QCOMPARE(labelled, selected);
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : %1 / %2").arg(selected).arg(songs));
        // Leaving the album tab and coming back makes the tree count its groups again from the
        // songs' marks.
        tabs->setCurrentIndex(0);
        Window::Settle();
        tabs->setCurrentIndex(1);
        Window::Settle();
        QCOMPARE(w.GroupLabels(), labels);
    }

    // A repeated search of the same folder finds the three ticked songs again, but none of the
    // ticks may survive. The fourth song shows that the folder was really read again.
    void newSearchStartsFromNothingSelected()
    {
        TempDir music;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        w.Browse()->DetailPane()->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 3 / 3"));
        music.Write("m/F02/C1.mp3", mp3::Song("夕", "Artist C", "Album Z", "Jazz", 20));
        w.SearchFolder(music.Path() + "/m");
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 0 / 4"));
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] Artist A", "[0/1] Artist C", "[0/1] その他"}));
    }

    // The fake drives supply the mount, the label and the sizes, while the songs are real files in
    // a temporary directory, since the search has to read their tags.
    void deviceSearchOnAFakeDevice()
    {
        TempDir device;
        WriteSongs(device, "iPod_Control/Music");
        Window w;
        w.drives.AddMount(device.Path(), true);
        w.drives.entries.insert(device.Path() + "/iPod_Control/Music");
        w.drives.label = "IPOD";
        // The suffix makes the shift a 64-bit one; 8 << 30 does not fit a 32-bit int. 8 * 2^30
        // bytes show as 8192 MB and 3 * 2^30 as 3072 MB.
        w.drives.total = 8ull << 30;
        w.drives.free = 3ull << 30;
        FindControl<QRadioButton>(w.Frame(), 4146)->setChecked(true);
        w.prompts.answers.push_back(PromptAnswer::Yes);
        FindControl<QPushButton>(w.Frame(), 4129)->click();
        Window::Settle();
        QCOMPARE(w.Text(4162, 0), QString::fromStdString("IPOD (" + device.Path() + ")"));
        QCOMPARE(w.Text(4163, 0), QString::fromUtf8("ドライブ容量     : 8192 MB"));
        QCOMPARE(w.Text(4163, 1), QString::fromUtf8("ドライブ空き容量 : 3072 MB"));
        QCOMPARE(w.List()->model()->rowCount(), 3);
        // Column 7 holds the song's path, which must lie on the mounted device.
        QVERIFY(w.List()->model()->index(0, 7).data().toString().startsWith(
            QString::fromStdString(device.Path() + "/iPod_Control/Music/")));
    }

    // No mount is added, so the confirmed search finds nothing to read. It tells so once after the
    // confirmation, the strip shows the capacity caption without a figure, and the tree keeps its
    // placeholder.
    void deviceSearchWithoutADevice()
    {
        Window w;
        FindControl<QRadioButton>(w.Frame(), 4146)->setChecked(true);
        w.prompts.answers.push_back(PromptAnswer::Yes);
        FindControl<QPushButton>(w.Frame(), 4129)->click();
        Window::Settle();
        QCOMPARE(w.prompts.messages.size(), size_t(2));
        QCOMPARE(w.prompts.messages[1].text,
                 QString::fromUtf8("iPodが見つかりませんでした。\nドライブを指定して、検索しなおしてください。"));
        QCOMPARE(w.prompts.messages[1].caption, QString::fromUtf8("iPodが見つかりません"));
        QCOMPARE(w.Text(4162, 0), QString::fromUtf8("iPodが見つかりません"));
        QCOMPARE(w.Text(4163, 0), QString::fromUtf8("ドライブ容量     :"));
        QCOMPARE(w.Tree()->topLevelItem(0)->text(0), QString::fromUtf8("検索してください"));
    }

    // The message must come instead of the settings box. No DialogDriver is running here, so
    // nothing would answer a box that did open.
    void backupWithNothingSelectedOnlyTellsSo()
    {
        Window w;
        FindControl<QAction>(w.Frame(), 32773)->trigger();
        Window::Settle();
        QCOMPARE(w.prompts.messages.size(), size_t(1));
        QCOMPARE(w.prompts.messages[0].text,
                 QString::fromUtf8("曲を選択してから、 [バックアップ] ボタンを押してください。"));
        QCOMPARE(w.prompts.messages[0].caption, QString());
    }

    void queuedListRequestAfterARebuildIsDropped()
    {
        TempDir music;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        // A group item becomes current, and before its request is handled
        // the tab changes: the groups it points at are rebuilt.
        w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0)->child(1));
        // There must be no Settle() between choosing the group and this line. The request for the
        // group's songs has to be still queued when the tab change replaces the groups; if it were
        // handled first, the test would no longer cover this case.
        FindControl<QTabBar>(w.Frame(), 4097)->setCurrentIndex(2);
        Window::Settle();
        QCOMPARE(w.Tree()->currentItem()->text(0), kAll);
        // All three songs are listed, not the one of the group chosen before the tab change, so
        // the outdated request had no effect.
        QCOMPARE(w.List()->model()->rowCount(), 3);
    }

    void aboutBoxFromTheHelpMenu()
    {
        Window w;
        QString title, name;
        int okId = 0;
        // Set up before the menu item is triggered, because trigger() does not return until the
        // box is closed. The timer fires inside the box's own event loop, reads the texts and
        // presses the button with id 1.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            title = box->windowTitle();
            for (QLabel* label : box->findChildren<QLabel*>())
                name += label->text();
            if (QPushButton* ok = FindControl<QPushButton>(box, 1)) {
                okId = 1;
                ok->click();
            }
        });
        FindControl<QAction>(w.Frame(), 57664)->trigger();
        QCOMPARE(title, QString::fromUtf8("バージョン情報 Kestrune"));
        QVERIFY(name.contains("Merrowby Version 1.0"));
        // Stays 0 if the box had no such button or never opened.
        QCOMPARE(okId, 1);
    }

    // Three backups from one window: into an empty folder, again into the same folder with one
    // source file gone, and by album into a new folder. The ticks set at the start serve all
    // three.
    void backupFromTheWindow()
    {
        TempDir music, backup;
        WriteSongs(music, "m");
        Window w;
        w.SearchFolder(music.Path() + "/m");
        w.Browse()->DetailPane()->OnSongSelectAll();
        Window::Settle();

        const BackupSeen first = RunBackup(w, backup.Path());
        // An empty proposal is expected because no earlier test in this run has completed a
        // backup. A test with a backup placed before this one would leave its folder in the shared
        // settings.
        QCOMPARE(first.destinationText, QString());
        QCOMPARE(first.shownDestination, QString::fromStdString(backup.Path()));
        QCOMPARE(first.copied, QStringLiteral("3 ( 0MB )"));
        QCOMPARE(first.present, QStringLiteral("0"));
        QCOMPARE(first.failed, QStringLiteral("0"));
        QVERIFY(first.failures.isEmpty());
        for (const char* copy : {"/Artist A/A1.mp3", "/Artist A/A2.mp3", "/その他/B1.mp3"})
            QVERIFY2(QFile::exists(QString::fromStdString(backup.Path() + copy)), copy);

        // A second backup starts from the folder the first used, kept in
        // the user's settings, and has its own counts. A song whose source
        // is gone cannot be shown to be there: it fails.
        QVERIFY(QFile::exists(QString::fromStdString(m_config.Path() + "/merrowby/merrowby.conf")));
        // This song is already in the backup folder, but with its source gone it can no longer be
        // compared. The second run therefore has 0 copied, 2 present and 1 failed.
        QFile::remove(QString::fromStdString(music.Path() + "/m/F01/A2.mp3"));
        const BackupSeen second = RunBackup(w, backup.Path());
        QCOMPARE(second.destinationText, QString::fromStdString(backup.Path()));
        QCOMPARE(second.copied, QStringLiteral("0 ( 0MB )"));
        QCOMPARE(second.present, QStringLiteral("2"));
        QCOMPARE(second.failed, QStringLiteral("1"));

        // Per album now, into a fresh folder: the removed song fails and is listed.
        TempDir other;
        // The backup's folders follow the tab on show, so the copies now go under album names
        // where the first backup used artists.
        FindControl<QTabBar>(w.Frame(), 4097)->setCurrentIndex(1);
        Window::Settle();
        const BackupSeen third = RunBackup(w, other.Path());
        QCOMPARE(third.copied, QStringLiteral("2 ( 0MB )"));
        QCOMPARE(third.failed, QStringLiteral("1"));
        // A failed song is listed as its title followed by its source path in brackets.
        QCOMPARE(third.failures, QStringList{QString::fromStdString("昼 ( " + music.Path() + "/m/F01/A2.mp3 )")});
        QVERIFY(QFile::exists(QString::fromStdString(other.Path() + "/Album X/A1.mp3")));
        QVERIFY(QFile::exists(QString::fromStdString(other.Path() + "/Album X/B1.mp3")));
    }

    // AAC songs sit beside MP3 songs: listed with every column, grouped
    // together by artist, ticked and backed up by title with their own
    // extensions.
    void mp3AndAacSongsTogether()
    {
        TempDir music, backup;
        music.Write("m/F00/A1.mp3", mp3::Song("朝", "Artist A", "Album X", "Rock", 20));
        music.Write("m/F01/A2.m4a", mp4::TaggedSong("昼", "Artist A", "Album X", "Rock"));
        // The upper-case extension checks that the search takes no notice of case. The copy is
        // expected with ".m4b" in lower case.
        music.Write("m/F02/B1.M4B", mp4::TaggedSong("夜の本", "Artist B", "Book", "Audiobook"));
        Window w;
        w.SearchFolder(music.Path() + "/m");
        QCOMPARE(w.GroupLabels(), (QStringList{"[0/2] Artist A", "[0/1] Artist B"}));
        QCOMPARE(w.List()->model()->rowCount(), 3);
        QStringList rows;
        for (int row = 0; row < 3; ++row) {
            QStringList cells;
            for (int column = 0; column < w.List()->model()->columnCount(); ++column)
                cells << w.List()->model()->index(row, column).data().toString();
            rows << cells.join('|');
        }
        // Sorted so that the comparison does not depend on the list's order. The expected rows are
        // in the sort's order by character code: 夜, 昼, 朝.
        rows.sort();
        const QString root = QString::fromStdString(music.Path() + "/m");
        QCOMPARE(rows, (QStringList{QString::fromUtf8("夜の本|Artist B|Book|3|Audiobook|128 kbps|44100 Hz|") + root + "/F02/B1.M4B",
                                    QString::fromUtf8("昼|Artist A|Album X|3|Rock|128 kbps|44100 Hz|") + root + "/F01/A2.m4a",
                                    QString::fromUtf8("朝|Artist A|Album X|0|Rock|128 kbps|44100 Hz|") + root + "/F00/A1.mp3"}));

        w.Browse()->DetailPane()->OnSongSelectAll();
        Window::Settle();
        QCOMPARE(w.Text(4162, 1), QString::fromUtf8("選択曲数   : 3 / 3"));
        // With naming by title the copies take their names from the tags, so A1.mp3 becomes 朝.mp3,
        // and each keeps the extension of its own kind.
        const BackupSeen seen = RunBackup(w, backup.Path(), true);
        QCOMPARE(seen.copied, QStringLiteral("3 ( 0MB )"));
        QCOMPARE(seen.failed, QStringLiteral("0"));
        for (const char* copy : {"/Artist A/朝.mp3", "/Artist A/昼.m4a", "/Artist B/夜の本.m4b"})
            QVERIFY2(QFile::exists(QString::fromStdString(backup.Path() + copy)), copy);
    }

    // Tab walks the window as it reads: tabs, tree, song filter, song list,
    // then the control strip left to right, and round again.
    void tabReachesEveryControlInReadingOrder()
    {
        Window w;
        w.Frame()->show();
        w.Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.Frame()));
        QWidget* tabs = FindControl<QTabBar>(w.Frame(), 4097);
        tabs->setFocus();
        QList<int> walked;
        // Nine stops and one step more: the tenth entry has to be the tab bar again, which shows
        // that the walk closes into a ring.
        for (int step = 0; step < 10; ++step) {
            walked << QApplication::focusWidget()->property("controlId").toInt();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The checked source radio stands for both (arrows move between them).
        const int source = FindControl<QRadioButton>(w.Frame(), 4146)->isChecked() ? 4146 : 4147;
        // Which source is checked depends on the settings that earlier tests left behind, so it is
        // read from the window and not assumed.
        QCOMPARE(walked, (QList<int>{4097, 4098, 4113, 4112, 4129, 4130, source, 4149, 4148, 4097}));

        // Choosing the other source makes it the one Tab enters.
        const int other = source == 4146 ? 4147 : 4146;
        FindControl<QRadioButton>(w.Frame(), other)->setChecked(true);
        // The backup button stands just before the source radios in the walk, so one Tab from here
        // enters the pair.
        FindControl<QPushButton>(w.Frame(), 4130)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->property("controlId").toInt(), other);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->property("controlId").toInt(), 4149);
    }

    // A group label wider than the pane scrolls, and shows whole as a tooltip.
    void longGroupLabelsScrollAndShowWhole()
    {
        TempDir music;
        const std::string artist = "とても長いアーティスト名のとても長いアーティスト名のとても長いアーティスト名";
        music.Write("m/F00/A1.mp3", mp3::Song("朝", artist, "Album", "Rock", 4));
        Window w;
        w.SearchFolder(music.Path() + "/m");
        QTreeWidgetItem* item = w.Tree()->topLevelItem(0)->child(0);
        // The tool tip carries the same text as the label, count included.
        QCOMPARE(item->toolTip(0), item->text(0));
        QVERIFY(item->text(0).contains(QString::fromStdString(artist)));
        // Narrow enough that the long label cannot fit, which gives the horizontal bar something
        // to scroll.
        w.Tree()->resize(120, w.Tree()->height());
        Window::Settle();
        QVERIFY(w.Tree()->horizontalScrollBar()->maximum() > 0);
    }

    // The category pane starts with 250 pixels but takes no more than half the frame: 1000 gives
    // 250, 400 gives 200, and 249 gives 124 because the half is rounded down. After the user has
    // moved the splitter, the chosen width is kept.
    void splitterKeepsTheCategoryWidth()
    {
        const struct {
            int width, left;
        } cases[] = {{1000, 250}, {400, 200}, {249, 124}};
        for (const auto& c : cases) {
            CTarvo_DispFrame frame;
            frame.resize(c.width, 400);
            frame.show();
            Window::Settle();
            QCOMPARE(frame.Splitter()->sizes().value(0), c.left);
        }
        CTarvo_DispFrame frame;
        frame.resize(1000, 400);
        frame.show();
        Window::Settle();
        frame.Splitter()->setSizes({320, 680});
        frame.resize(1300, 400);
        Window::Settle();
        // The frame grew by 300 pixels, and all of that must go to the song side.
        QCOMPARE(frame.Splitter()->sizes().value(0), 320);
    }

    // The strip's source and folder and every backup choice come back in
    // the next window; the settings' example is the first song the backup
    // copies, and the checked count reaches the result.
    void choicesComeBackInTheNextWindow()
    {
        TempDir config, music, backup, device;
        // A directory of its own keeps out the choices of earlier tests. setPath() applies to
        // QSettings objects created afterwards, so it has to come before the first window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.Path()));
        const auto restore = qScopeGuard([this] {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QString::fromStdString(m_config.Path()));
        });
        // One song a group, so that the first the backup walks does not
        // hang on the order the folder lists them in.
        music.Write("m/F00/A1.mp3", mp3::Song("朝", "Artist A", "Album X", "Rock", 20));
        music.Write("m/F01/B1.mp3", mp3::Song("夜", "", "Album X", "Pop", 20));
        const QString folder = QString::fromStdString(music.Path() + "/m");
        const QString shape = QStringLiteral("{artist}/{title}");
        {
            Window w;
            w.SearchFolder(folder.toStdString());
            w.Browse()->DetailPane()->OnSongSelectAll();
            Window::Settle();
            // Two entries are collected: the example as the box opens, and again after the naming
            // has been changed, which shows that it follows the edits at once.
            QStringList examples;
            QString checked;
            DialogDriver driver;
            driver.handlers[QString::fromUtf8("バックアップの設定")] = [&](QWidget* settings) {
                examples << FindControl<QLabel>(settings, 1013)->text();
                FindControl<QLineEdit>(settings, 1002)->setText(QString::fromStdString(backup.Path()));
                for (const int id : {1004, 1008, 1009, 1011})
                    FindControl<QCheckBox>(settings, id)->setChecked(true);
                FindControl<QLineEdit>(settings, 1012)->setText(shape);
                examples << FindControl<QLabel>(settings, 1013)->text();
                FindControl<QPushButton>(settings, 1)->click();
            };
            driver.handlers[QString::fromUtf8("バックアップの結果")] = [&](QWidget* result) {
                checked = FindControl<QLabel>(result, 1023)->text();
                FindControl<QPushButton>(result, 1)->click();
            };
            FindControl<QPushButton>(w.Frame(), 4130)->click();
            Window::Settle();
            // The first example uses the file's own name and the second the template, where
            // {title} becomes 朝 and the extension is added.
            QCOMPARE(examples, (QStringList{QString::fromUtf8("例 : Artist A/A1.mp3"),
                                            QString::fromUtf8("例 : Artist A/朝.mp3")}));
            QCOMPARE(checked, QStringLiteral("2"));
            // The template's {artist} gives "その他" for the song that has no artist.
            for (const char* copy : {"/Artist A/朝.mp3", "/その他/夜.mp3"})
                QVERIFY2(QFile::exists(QString::fromStdString(backup.Path() + copy)), copy);
        }
        {
            Window w;
            QVERIFY(FindControl<QRadioButton>(w.Frame(), 4147)->isChecked());
            QCOMPARE(FindControl<QLineEdit>(w.Frame(), 4149)->text(), folder);
            // Ticks are not among the things that come back, so the songs have to be found and
            // ticked again before the settings box will open.
            w.SearchFolder(folder.toStdString());
            w.Browse()->DetailPane()->OnSongSelectAll();
            Window::Settle();
            QStringList presets;
            DialogDriver driver;
            driver.handlers[QString::fromUtf8("バックアップの設定")] = [&](QWidget* settings) {
                presets << FindControl<QLineEdit>(settings, 1002)->text();
                // Box 1010 was left alone in the first window; it is read here to show that an
                // unticked choice comes back unticked.
                for (const int id : {1004, 1008, 1009, 1010, 1011}) {
                    const QCheckBox* box = FindControl<QCheckBox>(settings, id);
                    presets << QStringLiteral("%1 %2%3").arg(id).arg(box->isChecked() ? "on" : "off",
                                                                     box->isEnabled() ? "" : " disabled");
                }
                presets << FindControl<QLineEdit>(settings, 1012)->text();
                // Rejecting closes the box without a backup: this window is only meant to read the
                // presets.
                qobject_cast<QDialog*>(settings)->reject();
            };
            FindControl<QPushButton>(w.Frame(), 4130)->click();
            Window::Settle();
            // Boxes 1004 and 1008 come back ticked but disabled, so a choice is kept even while it
            // cannot be changed.
            QCOMPARE(presets, (QStringList{QString::fromStdString(backup.Path()), "1004 on disabled",
                                           "1008 on disabled", "1009 on", "1010 off", "1011 on", shape}));

            // A device search is kept too, the folder searched before with it.
            w.drives.AddMount(device.Path(), true);
            w.drives.entries.insert(device.Path() + "/iPod_Control/Music");
            FindControl<QRadioButton>(w.Frame(), 4146)->setChecked(true);
            w.prompts.answers.push_back(PromptAnswer::Yes);
            FindControl<QPushButton>(w.Frame(), 4129)->click();
            Window::Settle();
        }
        // The last search was of the device, so its radio is checked, and the folder field still
        // holds the folder searched before it.
        Window w;
        QVERIFY(FindControl<QRadioButton>(w.Frame(), 4146)->isChecked());
        QCOMPARE(FindControl<QLineEdit>(w.Frame(), 4149)->text(), folder);
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The moc output is included after it because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
