// The control pane: its fourteen controls, the device and song texts, and
// what its Search, Browse and Backup commands show and post.
#include "FakeDriveQuery.h"
#include "FakePrompts.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "app/CControlPane.h"
#include "backup/BackupRecords.h"
#include "backup/ui/CBackupSettingsDlg.h"
#include "backup/ui/RememberedChoices.h"
#include "messages/ui/AppMessages.h"
#include "platform/ui/DialogUnits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sizes are built by shifting, so 1 GiB is exactly 1024 MiB and the MB figures expected below are
// whole divisions by 1048576, such as 30 * kGiB giving 30720.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = kMiB << 10;

// Where each control stands in creation order.
enum ControlIndex {
    // The gaps at 2, 7 and 11 are the three group boxes, which are siblings of the other controls
    // and not their parents. A control added to or moved within the pane's creation order shifts
    // every later value here.
    kSearchButton = 0,
    kBackupButton = 1,
    kDeviceRadio = 3,
    kFolderRadio = 4,
    kBrowseButton = 5,
    kFolderEdit = 6,
    kDeviceLine = 8,
    kCapacityLine = 9,
    kFreeSpaceLine = 10,
    kSelectedCountLine = 12,
    kSelectedSizeLine = 13,
};

// These texts are compared with the shown ones character by character, so the spaces and the
// full-width marks count.
const QString kConfirm = QStringLiteral("検索を開始しますか？");
const QString kNoSelection = QStringLiteral("曲を選択してから、 [バックアップ] ボタンを押してください。");
const QString kPickerTitle = QStringLiteral("検索するフォルダを指定してください。");

// Stands in for the main panel: records what the pane posts, reading the
// root text only when the message is handled, as the panel will.
class PostRecorder : public QWidget {
public:
    struct Post {
        AppMessage message;
        int32_t device;
        std::string root;
    };
    std::vector<Post> posts;
    // The backup requests posted; the panel owns them once handled.
    std::vector<std::unique_ptr<BackupRequest>> requests;

protected:
    // Runs when the event loop delivers a posted message, so a test has to process events before
    // it reads posts or requests. Returning true marks the message as handled; other events take
    // the usual widget path.
    bool event(QEvent* event) override
    {
        if (event->type() == StartSearchMessage::kType) {
            const StartSearch& search = PayloadOf<StartSearchMessage>(event);
            // Copies the root out through the payload's pointer, because the record has to outlive
            // the event, which Qt deletes after delivery.
            posts.push_back({WM_APP_START_SEARCH, search.device, *search.root});
            return true;
        }
        if (event->type() == StartBackupMessage::kType) {
            // Device 0 and the empty root are fillers here. The entry lets a check for empty posts
            // rule out a backup request as well as a search.
            posts.push_back({WM_APP_START_BACKUP, 0, std::string()});
            // Moves the request out of the payload before Qt deletes the event, so the test can
            // still inspect it once the pane's command has returned.
            requests.push_back(std::move(PayloadOf<StartBackupMessage>(event).request));
            return true;
        }
        return QWidget::event(event);
    }
};

// Also notes who owned each message box and what the device label line
// showed while it was open.
class PanePrompts : public FakePrompts {
public:
    PromptAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon) override
    {
        // The owner and the label line are recorded before the base class answers, so entry i of
        // both lists belongs to entry i of messages as long as none of the lists is cleared alone.
        owners.push_back(owner);
        deviceLines.push_back(deviceLine != nullptr ? deviceLine->text() : QString());
        return FakePrompts::ShowMessage(owner, text, caption, buttons, icon);
    }

    // Set by Bench once the pane exists. While it is null, a message box is recorded with an empty
    // line text.
    QLabel* deviceLine = nullptr;
    std::vector<QWidget*> owners;
    std::vector<QString> deviceLines;
};

// Gives the visible text of a control whatever its kind: push buttons and radios share the
// QAbstractButton branch, and a group box gives its title. Any other kind yields a marker text, so
// a comparison fails instead of crashing.
QString TextOf(QWidget* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return QStringLiteral("<unknown kind>");
}

// A pane under a recording parent; plugged puts a labelled device on a real
// temporary folder.
struct Bench {
    // Sets the fake drive up completely before creating the pane, because the pane reads the
    // device texts and picks the starting source during its construction. Changes made to drives
    // afterwards show only once the pane looks for the device again.
    explicit Bench(bool plugged)
    {
        if (plugged) {
            drives.AddMount(mount.Path(), true);
            // The device is found through this music folder entry: tests that clear entries make
            // it vanish although its mount stays listed.
            drives.entries.insert(MusicPath());
        }
        drives.label = "IPOD";
        drives.total = 30 * kGiB;
        // One byte short of the next MiB, so the free space must be cut down to 12288 MB; rounding
        // to the nearest would show 12289.
        drives.free = 12 * kGiB + kMiB - 1;
        // The panel owns the pane as its Qt parent and deletes it, so there is no delete here. It
        // also receives what the pane posts.
        pane = new CControlPane(drives, &panel);
        // Has to follow the pane's creation, as Label looks among the pane's children.
        prompts.deviceLine = Label(kDeviceLine);
    }

    std::string MusicPath() const { return mount.Path() + "/iPod_Control/Music"; }
    // Qt returns children in the order they were added, which is what ControlIndex relies on.
    // Limiting the search to direct children keeps out widgets nested inside a control.
    QList<QWidget*> Controls() const { return pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }
    QWidget* Control(int index) const { return Controls().at(index); }
    // The cast gives null when the index names another kind of control, and callers use the result
    // unchecked, so pass only indexes of buttons.
    QAbstractButton* Button(int index) const { return qobject_cast<QAbstractButton*>(Control(index)); }
    QLabel* Label(int index) const { return qobject_cast<QLabel*>(Control(index)); }
    QLineEdit* Edit() const { return qobject_cast<QLineEdit*>(Control(kFolderEdit)); }
    QString Text(int index) const { return TextOf(Control(index)); }
    QStringList DeviceTexts() const { return {Text(kDeviceLine), Text(kCapacityLine), Text(kFreeSpaceLine)}; }
    QStringList SongTexts() const { return {Text(kSelectedCountLine), Text(kSelectedSizeLine)}; }
    // Every text and check state of the pane.
    QStringList Snapshot() const
    {
        QStringList all;
        for (QWidget* control : Controls()) {
            all << TextOf(control);
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                all << (button->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
        }
        return all;
    }

    // Members are destroyed in reverse order: the panel goes first and takes the pane with it,
    // while the drives and prompts the pane works with still exist. Keep panel declared after
    // them.
    TempDir mount;
    FakeDriveQuery drives;
    PanePrompts prompts;
    PostRecorder panel;
    CControlPane* pane = nullptr;
};

using Adjustments = QList<std::pair<int, quint64>>;

} // namespace

// Each test builds its own pane and fakes, so tests do not depend on one another's order. The
// settings folder is the one thing they share. A slot ending in _data feeds its rows to the slot
// of the same name, which runs once for each row.
class ControlPaneTest : public QObject {
    Q_OBJECT

    // The choices kept by these tests, apart from the user's and other tests'.
    TempDir m_config;

private slots:
    void initTestCase();
    void controlsFollowTheLayout_data();
    void controlsFollowTheLayout();
    void paneIsAFixedStripInTheButtonFace();
    void sourceRadiosExcludeEachOther();
    void deviceTextsAtCreation_data();
    void deviceTextsAtCreation();
    void buttonsRunTheirCommands_data();
    void buttonsRunTheirCommands();
    void answeringNoChangesNothing_data();
    void answeringNoChangesNothing();
    void emptyFolderTextWarnsAndPostsNothing();
    void folderSearchPostsTheText_data();
    void folderSearchPostsTheText();
    void missingFolderWarnsAndPostsNothing_data();
    void missingFolderWarnsAndPostsNothing();
    void deviceSearchLocatesAgainAndPostsTheMusicPath();
    void deviceUnpluggedSinceStartUp();
    void typingOrEnterInTheFolderTextChoosesTheFolder_data();
    void typingOrEnterInTheFolderTextChoosesTheFolder();
    void browse_data();
    void browse();
    void pickersStartAtTheBoxFolderElseTheDesktop();
    void browseWithDeviceChosenSearchesThePickedFolder();
    void songTexts_data();
    void songTexts();
    void searchTotalsRestartTheSelection();
    void clearedTotalsShowTheCaptionsAlone();
    void manySelectionsInARowRefreshTheTextsOnce();
    void backup_data();
    void backup();
    void backupOpensTheSettingsAndPostsTheRequest_data();
    void backupOpensTheSettingsAndPostsTheRequest();
    void backupSettingsRefuseTheLastSearchRoot_data();
    void backupSettingsRefuseTheLastSearchRoot();
    void backupSettingsStartFromTheChoicesKept_data();
    void backupSettingsStartFromTheChoicesKept();
};

void ControlPaneTest::initTestCase()
{
    // Must happen before any test touches QSettings, which takes the user's settings folder from
    // this variable on Unix and remembers it. Set later, the tests could read and clear the real
    // user's choices.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.Path()));
}

void ControlPaneTest::controlsFollowTheLayout_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("rect");

    // Edges are given as left, top, right and bottom, with right and bottom just outside the
    // control.
    struct Row {
        const char* name;
        const char* kind;
        const char* text;
        int id;
        int left, top, right, bottom;
    };
    // Without a device: the not-found texts and the bare captions.
    const Row rows[] = {
        {"search button", "QPushButton", "検索開始", 4129, 5, 4, 100, 46},
        {"backup button", "QPushButton", "バックアップ", 4130, 5, 54, 100, 96},
        {"condition group", "QGroupBox", "検索条件", 4145, 110, 2, 330, 98},
        {"device radio", "QRadioButton", "iPod", 4146, 115, 20, 215, 40},
        {"folder radio", "QRadioButton", "フォルダ指定", 4147, 115, 40, 215, 60},
        {"browse button", "QPushButton", "参照...", 4148, 225, 40, 305, 60},
        {"folder edit", "QLineEdit", "", 4149, 120, 68, 320, 88},
        {"device group", "QGroupBox", "iPod", 4161, 340, 2, 540, 98},
        {"device label line", "QLabel", "iPodが見つかりません", 4162, 350, 20, 530, 40},
        {"capacity line", "QLabel", "ドライブ容量     :", 4163, 355, 45, 530, 65},
        {"free space line", "QLabel", "ドライブ空き容量 :", 4163, 355, 70, 530, 90},
        {"song group", "QGroupBox", "曲情報", 4161, 550, 2, 770, 98},
        {"selected count line", "QLabel", "選択曲数   :", 4162, 560, 30, 760, 50},
        {"selected size line", "QLabel", "選択サイズ :", 4162, 560, 60, 760, 80},
    };
    int index = 0;
    // The index is the row's position in the table, so the rows must stay in creation order. The
    // edges become a width and height: the search button's 5, 4, 100, 46 gives a rectangle at (5,
    // 4) of 95 by 42.
    for (const Row& row : rows)
        QTest::newRow(row.name) << index++ << QByteArray(row.kind) << QString::fromUtf8(row.text) << row.id
                                << QRect(row.left, row.top, row.right - row.left, row.bottom - row.top);
}

void ControlPaneTest::controlsFollowTheLayout()
{
    QFETCH(int, index);
    QFETCH(QByteArray, kind);
    QFETCH(QString, text);
    QFETCH(int, id);
    QFETCH(QRect, rect);

    Bench bench(false);
    // Catches a control added without a row in the table, which the checks made for each row would
    // miss.
    QCOMPARE(bench.Controls().size(), 14);
    QWidget* control = bench.Control(index);
    QCOMPARE(QByteArray(control->metaObject()->className()), kind);
    QCOMPARE(TextOf(control), text);
    // Ids repeat among the controls that only show: 4161 stands on two groups, 4162 on three lines
    // and 4163 on two. This is why the tests find the pane's controls by index and not by id.
    QCOMPARE(control->property("controlId").toInt(), id);
    QCOMPARE(control->geometry(), rect);
    QCOMPARE(control->font(), PaneFont());
    // The keyboard reaches the buttons, the chosen radio and the edit; the
    // rest only shows.
    const auto* radio = qobject_cast<QAbstractButton*>(control);
    // A push button is not checkable and so qualifies at once; a radio qualifies only while
    // checked. Without a device that is the folder radio, so the device radio must be out of the
    // tab order.
    const bool takesKeys = (radio != nullptr && (!radio->isCheckable() || radio->isChecked()))
        || qobject_cast<QLineEdit*>(control) != nullptr;
    QCOMPARE(bool(control->focusPolicy() & Qt::TabFocus), takesKeys);
    // Asks whether the control would show if the pane did, since the panel is never shown in these
    // tests.
    QVERIFY(control->isVisibleTo(bench.pane));
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A volume label such as "<b>" must show as it is.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->alignment() & Qt::AlignLeft);
    }
}

void ControlPaneTest::paneIsAFixedStripInTheButtonFace()
{
    Bench bench(false);
    // Equal minimum and maximum heights keep the strip at 100 pixels, while the unlimited maximum
    // width lets it stretch with its parent.
    QCOMPARE(bench.pane->minimumHeight(), 100);
    QCOMPARE(bench.pane->maximumHeight(), 100);
    QCOMPARE(bench.pane->maximumWidth(), QWIDGETSIZE_MAX);
    // The role only names the colour; without the automatic fill checked next, the pane would not
    // paint it.
    QCOMPARE(bench.pane->backgroundRole(), QPalette::Button);
    QVERIFY(bench.pane->autoFillBackground());
}

void ControlPaneTest::sourceRadiosExcludeEachOther()
{
    // With a device plugged in, the device radio starts out chosen, so the first click below is a
    // real change.
    Bench bench(true);
    QCOMPARE(bench.pane->IsDeviceSearch(), 1);
    bench.Button(kFolderRadio)->click();
    QVERIFY(!bench.Button(kDeviceRadio)->isChecked());
    QCOMPARE(bench.pane->IsDeviceSearch(), 0);
    bench.Button(kDeviceRadio)->click();
    QVERIFY(!bench.Button(kFolderRadio)->isChecked());
    QCOMPARE(bench.pane->IsDeviceSearch(), 1);
}

void ControlPaneTest::deviceTextsAtCreation_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("texts");

    // <mount> stands for the device's mount point.
    QTest::newRow("labelled device") << true << "IPOD"
                                     << QStringList{"IPOD (<mount>)", "ドライブ容量     : 30720 MB",
                                                    "ドライブ空き容量 : 12288 MB"};
    // An empty volume label leaves the blank before the bracket in place; no substitute name
    // appears.
    QTest::newRow("unlabelled device") << true << ""
                                       << QStringList{" (<mount>)", "ドライブ容量     : 30720 MB",
                                                      "ドライブ空き容量 : 12288 MB"};
    // The label is set here too, which shows that it is ignored when no device is found.
    QTest::newRow("no device") << false << "IPOD"
                               << QStringList{"iPodが見つかりません", "ドライブ容量     :", "ドライブ空き容量 :"};
}

void ControlPaneTest::deviceTextsAtCreation()
{
    QFETCH(bool, plugged);
    QFETCH(QString, label);
    QFETCH(QStringList, texts);

    // Bench always labels its device IPOD before it creates the pane, so this test builds its own
    // parts to have the row's label in place by then.
    TempDir mount;
    FakeDriveQuery drives;
    if (plugged) {
        drives.AddMount(mount.Path(), true);
        drives.entries.insert(mount.Path() + "/iPod_Control/Music");
    }
    drives.label = label.toStdString();
    drives.total = 30 * kGiB;
    drives.free = 12 * kGiB + kMiB - 1;
    QWidget panel;
    auto* pane = new CControlPane(drives, &panel);

    const QList<QWidget*> controls = pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The temporary folder's path is known only at run time, so the rows carry a placeholder that
    // is filled in here.
    texts.replaceInStrings(QStringLiteral("<mount>"), QString::fromStdString(mount.Path()));
    QCOMPARE((QStringList{TextOf(controls[kDeviceLine]), TextOf(controls[kCapacityLine]),
                          TextOf(controls[kFreeSpaceLine])}),
             texts);
    // The starting source follows the device: the device radio when one is found, otherwise the
    // folder radio.
    QCOMPARE(qobject_cast<QAbstractButton*>(controls[kDeviceRadio])->isChecked(), plugged);
    QCOMPARE(qobject_cast<QAbstractButton*>(controls[kFolderRadio])->isChecked(), !plugged);
}

void ControlPaneTest::buttonsRunTheirCommands_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("pickerTitle");

    QTest::newRow("search") << int(kSearchButton) << kConfirm << QString();
    QTest::newRow("backup") << int(kBackupButton) << kNoSelection << QString();
    QTest::newRow("browse") << int(kBrowseButton) << QString() << kPickerTitle;
}

void ControlPaneTest::buttonsRunTheirCommands()
{
    QFETCH(int, button);
    QFETCH(QString, message);
    QFETCH(QString, pickerTitle);

    Bench bench(false);
    // Goes through a real click to prove that the buttons are wired up. The other tests mostly
    // call the command methods directly.
    bench.Button(button)->click();
    // For the search button, exactly one message also means that the command stopped at the
    // question. Had it gone on, the empty folder text would have raised a warning as a second
    // message.
    QCOMPARE(bench.prompts.messages.size(), message.isEmpty() ? 0u : 1u);
    if (!message.isEmpty())
        QCOMPARE(bench.prompts.messages[0].text, message);
    QCOMPARE(bench.prompts.pickerTitles, pickerTitle.isEmpty() ? std::vector<QString>{} : std::vector{pickerTitle});
}

void ControlPaneTest::answeringNoChangesNothing_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::newRow("device source") << true;
    QTest::newRow("folder source") << false;
}

void ControlPaneTest::answeringNoChangesNothing()
{
    QFETCH(bool, plugged);

    Bench bench(plugged);
    // A filled folder text makes sure that in the folder row the empty text is not what keeps the
    // search from starting.
    bench.Edit()->setText(QStringLiteral("/srv/music"));
    // A new Locate would now change every device text.
    bench.drives.entries.clear();
    bench.drives.label = "OTHER";
    // Taken after the fakes were changed, so a difference found later can come only from the
    // search command.
    const QStringList before = bench.Snapshot();
    const size_t calls = bench.drives.calls.size();

    bench.prompts.answers = {PromptAnswer::No};
    bench.pane->OnSearchButton();
    // Delivers anything the command might have posted; without this the check for empty posts
    // would prove nothing.
    QCoreApplication::processEvents();

    QCOMPARE(bench.prompts.messages.size(), 1u);
    const FakePrompts::Message& asked = bench.prompts.messages[0];
    QCOMPARE(asked.text, kConfirm);
    QCOMPARE(asked.caption, QStringLiteral("検索開始"));
    QCOMPARE(asked.buttons, PromptButtons::YesNo);
    QCOMPARE(asked.icon, PromptIcon::None);
    QCOMPARE(bench.prompts.owners[0], bench.pane);
    QCOMPARE(bench.Snapshot(), before);
    // An unchanged count means that the drives were not even queried before the question was
    // answered.
    QCOMPARE(bench.drives.calls.size(), calls);
    QVERIFY(bench.panel.posts.empty());
}

void ControlPaneTest::emptyFolderTextWarnsAndPostsNothing()
{
    // Without a device the folder source is chosen from the start, and the folder text is empty.
    Bench bench(false);
    bench.prompts.answers = {PromptAnswer::Yes};
    bench.pane->OnSearchButton();
    QCoreApplication::processEvents();

    // The question comes first and the folder is checked only after Yes, so the warning is the
    // second message.
    QCOMPARE(bench.prompts.messages.size(), 2u);
    const FakePrompts::Message& warned = bench.prompts.messages[1];
    QCOMPARE(warned.text, QStringLiteral("ドライブまたはフォルダを指定してください。"));
    QCOMPARE(warned.caption, QStringLiteral("フォルダの指定"));
    QCOMPARE(warned.buttons, PromptButtons::Ok);
    QCOMPARE(warned.icon, PromptIcon::Warning);
    QCOMPARE(bench.prompts.owners[1], bench.pane);
    QVERIFY(bench.panel.posts.empty());
}

void ControlPaneTest::folderSearchPostsTheText_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<QString>("folder"); // made below a fresh folder
    QTest::addColumn<bool>("byEnter");   // Enter in the folder text, not the button

    QTest::newRow("Japanese folder") << false << QStringLiteral("音楽") << false;
    QTest::newRow("folder chosen while a device is plugged") << true << QStringLiteral("music") << false;
    QTest::newRow("Enter in the folder text") << false << QStringLiteral("音楽") << true;
}

void ControlPaneTest::folderSearchPostsTheText()
{
    QFETCH(bool, plugged);
    QFETCH(QString, folder);
    QFETCH(bool, byEnter);

    TempDir dir;
    const QString typed = QString::fromStdString(dir.Path()) + "/" + folder;
    // The folder must really exist, since the search refuses one that is missing.
    QVERIFY(QDir().mkpath(typed));
    Bench bench(plugged);
    // Needed for the row with a device, which starts on the device source: setting the text from
    // code does not switch the source as typing does.
    bench.Button(kFolderRadio)->click();
    bench.Edit()->setText(typed);
    const size_t calls = bench.drives.calls.size();

    bench.prompts.answers = {PromptAnswer::Yes};
    if (byEnter)
        QTest::keyClick(bench.Edit(), Qt::Key_Return);
    else
        bench.pane->OnSearchButton();
    // Posted, not sent: the search runs after the command has returned.
    QVERIFY(bench.panel.posts.empty());
    // Runs the event loop once so that the panel handles the posted message.
    QCoreApplication::processEvents();

    QCOMPARE(bench.panel.posts.size(), 1u);
    QCOMPARE(bench.panel.posts[0].message, WM_APP_START_SEARCH);
    QCOMPARE(bench.panel.posts[0].device, 0);
    // Comparing after conversion back from UTF-8 shows that the Japanese folder name survives the
    // trip through std::string.
    QCOMPARE(QString::fromStdString(bench.panel.posts[0].root), typed);
    QCOMPARE(bench.prompts.messages.size(), 1u);
    QCOMPARE(bench.prompts.messages[0].text, kConfirm);
    // A folder search must leave the drives alone, even with a device plugged in.
    QCOMPARE(bench.drives.calls.size(), calls);
}

// A folder that is not there would only give an empty list: a warning says
// so instead.
void ControlPaneTest::missingFolderWarnsAndPostsNothing_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("missing") << QStringLiteral("/nonexistent/音楽");
    // A blank is not trimmed to nothing: it gets the not-found warning and not the one for an
    // empty text.
    QTest::newRow("blanks only") << QStringLiteral(" ");
    // Longer than the 4096 bytes that Linux allows for a path, so the lookup itself fails; that
    // must end in the same warning.
    QTest::newRow("past the path limit") << QString(5000, u'a');
    // Something that exists but is no folder counts as not found. On a system without this file
    // the row still passes, as a missing path.
    QTest::newRow("a file") << QStringLiteral("/etc/hostname");
}

void ControlPaneTest::missingFolderWarnsAndPostsNothing()
{
    QFETCH(QString, typed);

    Bench bench(false);
    bench.Edit()->setText(typed);
    bench.prompts.answers = {PromptAnswer::Yes};
    bench.pane->OnSearchButton();
    QCoreApplication::processEvents();

    QCOMPARE(bench.prompts.messages.size(), 2u);
    const FakePrompts::Message& warned = bench.prompts.messages[1];
    QCOMPARE(warned.text, QStringLiteral("指定したフォルダが見つかりません。"));
    QCOMPARE(warned.caption, QStringLiteral("フォルダの指定"));
    QCOMPARE(warned.buttons, PromptButtons::Ok);
    QCOMPARE(warned.icon, PromptIcon::Warning);
    QVERIFY(bench.panel.posts.empty());
}

void ControlPaneTest::deviceSearchLocatesAgainAndPostsTheMusicPath()
{
    Bench bench(true);
    // Typed text is used only with the folder source.
    bench.Edit()->setText(QStringLiteral("/srv/music"));
    // Changed after the pane was created, so the new texts can appear only if the search looks for
    // the device again.
    bench.drives.label = "RENAMED";
    bench.drives.free = 512 * kMiB;

    bench.prompts.answers = {PromptAnswer::Yes};
    bench.pane->OnSearchButton();
    QCoreApplication::processEvents();

    const QString mount = QString::fromStdString(bench.mount.Path());
    QCOMPARE(bench.DeviceTexts(), (QStringList{"RENAMED (" + mount + ")", "ドライブ容量     : 30720 MB",
                                               "ドライブ空き容量 : 512 MB"}));
    QCOMPARE(bench.panel.posts.size(), 1u);
    QCOMPARE(bench.panel.posts[0].message, WM_APP_START_SEARCH);
    QCOMPARE(bench.panel.posts[0].device, 1);
    // The posted root is the music folder and not the mount point, and the text in the folder box
    // plays no part.
    QCOMPARE(bench.panel.posts[0].root, bench.MusicPath());
    QCOMPARE(bench.prompts.messages.size(), 1u);
}

void ControlPaneTest::deviceUnpluggedSinceStartUp()
{
    Bench bench(true);
    // Removes the music folder entry after the pane has found the device, as if it had been
    // unplugged in the meantime.
    bench.drives.entries.clear();

    bench.prompts.answers = {PromptAnswer::Yes};
    bench.pane->OnSearchButton();
    QCoreApplication::processEvents();

    QCOMPARE(bench.prompts.messages.size(), 2u);
    const FakePrompts::Message& warned = bench.prompts.messages[1];
    QCOMPARE(warned.text, QStringLiteral("iPodが見つかりませんでした。\nドライブを指定して、検索しなおしてください。"));
    QCOMPARE(warned.caption, QStringLiteral("iPodが見つかりません"));
    QCOMPARE(warned.buttons, PromptButtons::Ok);
    QCOMPARE(warned.icon, PromptIcon::Warning);
    QCOMPARE(bench.prompts.owners[1], bench.pane);
    // The texts fell back before the warning opened.
    QCOMPARE(bench.prompts.deviceLines[1], QStringLiteral("iPodが見つかりません"));
    QCOMPARE(bench.DeviceTexts(),
             (QStringList{"iPodが見つかりません", "ドライブ容量     :", "ドライブ空き容量 :"}));
    // A failed search does not switch the source; the user has to choose a folder before searching
    // again.
    QVERIFY(bench.Button(kDeviceRadio)->isChecked());
    QVERIFY(bench.panel.posts.empty());
}

// With the device chosen, a folder typed, or Enter in the folder text, is
// a folder search: the device is not looked for.
void ControlPaneTest::typingOrEnterInTheFolderTextChoosesTheFolder_data()
{
    QTest::addColumn<bool>("typed");  // typed key by key, else set as a whole
    QTest::addColumn<bool>("enter");

    QTest::newRow("typed") << true << false;
    QTest::newRow("typed, then Enter") << true << true;
    QTest::newRow("Enter on a text already there") << false << true;
}

void ControlPaneTest::typingOrEnterInTheFolderTextChoosesTheFolder()
{
    QFETCH(bool, typed);
    QFETCH(bool, enter);

    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    Bench bench(true);
    QVERIFY(bench.Button(kDeviceRadio)->isChecked());
    // Key clicks reach the edit as the user's own typing, whereas setText counts as a change made
    // by the program. The last row depends on this: its text is there while the device is still
    // chosen.
    if (typed)
        QTest::keyClicks(bench.Edit(), folder);
    else
        bench.Edit()->setText(folder);
    QCOMPARE(bench.Button(kFolderRadio)->isChecked(), typed);
    QCOMPARE(bench.Button(kDeviceRadio)->isChecked(), !typed);
    if (!enter)
        return;

    const size_t calls = bench.drives.calls.size();
    bench.prompts.answers = {PromptAnswer::Yes};
    // Enter has to choose the folder source before the search begins. In the last row the device
    // radio is still checked here, and a device search would post device 1 with the music path.
    QTest::keyClick(bench.Edit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(bench.Button(kFolderRadio)->isChecked());
    QCOMPARE(bench.prompts.messages.size(), 1u);
    QCOMPARE(bench.panel.posts.size(), 1u);
    QCOMPARE(bench.panel.posts[0].device, 0);
    QCOMPARE(QString::fromStdString(bench.panel.posts[0].root), folder);
    // Nothing asked the drives between the key press and the post, so the device was not looked
    // for on the way.
    QCOMPARE(bench.drives.calls.size(), calls);
}

void ControlPaneTest::browse_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<bool>("picks");
    QTest::addColumn<QString>("text");

    QTest::newRow("pick replaces the typed text") << false << true << QStringLiteral("/media/選んだ");
    QTest::newRow("cancel keeps the typed text") << false << false << QStringLiteral("/typed");
    QTest::newRow("pick with the device chosen") << true << true << QStringLiteral("/media/選んだ");
    QTest::newRow("cancel with the device chosen") << true << false << QStringLiteral("/typed");
}

void ControlPaneTest::browse()
{
    QFETCH(bool, plugged);
    QFETCH(bool, picks);
    QFETCH(QString, text);

    Bench bench(plugged);
    bench.Edit()->setText(QStringLiteral("/typed"));
    // With no folder queued, the picker acts as if it had been cancelled.
    if (picks)
        bench.prompts.folders = {QStringLiteral("/media/選んだ")};
    bench.pane->OnBrowseButton();

    // Exactly one picker opens, whichever source is chosen.
    QCOMPARE(bench.prompts.pickerTitles, std::vector{kPickerTitle});
    // "/typed" is no folder: the picker starts at the desktop or home.
    QCOMPARE(bench.prompts.pickerStarts, std::vector{PickerStartFolder(QString())});
    QCOMPARE(bench.Edit()->text(), text);
    // A folder picked is a folder to search; a cancel changes nothing.
    const bool folderChosen = picks || !plugged;
    QCOMPARE(bench.Button(kFolderRadio)->isChecked(), folderChosen);
    QCOMPARE(bench.Button(kDeviceRadio)->isChecked(), !folderChosen);
    QVERIFY(bench.prompts.messages.empty());
}

void ControlPaneTest::pickersStartAtTheBoxFolderElseTheDesktop()
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    QCOMPARE(PickerStartFolder(folder), folder);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Repeats the rule for the starting folder, because the test machine may have no desktop
    // folder; the home folder then takes its place.
    const QString fallback = QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
    QCOMPARE(PickerStartFolder(QString()), fallback);
    QCOMPARE(PickerStartFolder(folder + "/missing"), fallback);

    Bench bench(false);
    bench.Edit()->setText(folder);
    // No folder is queued, so the picker is cancelled; only the folder it was told to start in
    // matters here.
    bench.pane->OnBrowseButton();
    QCOMPARE(bench.prompts.pickerStarts, std::vector{folder});
}

void ControlPaneTest::browseWithDeviceChosenSearchesThePickedFolder()
{
    TempDir dir;
    const QString picked = QString::fromStdString(dir.Path());
    Bench bench(true);
    // A real folder, because the search that follows refuses a missing one.
    bench.prompts.folders = {picked};
    bench.pane->OnBrowseButton();
    bench.prompts.answers = {PromptAnswer::Yes};
    bench.pane->OnSearchButton();
    QCoreApplication::processEvents();

    QCOMPARE(bench.panel.posts.size(), 1u);
    // The pick itself moved the source from the device to the folder; no radio was clicked in
    // between.
    QCOMPARE(bench.panel.posts[0].device, 0);
    QCOMPARE(QString::fromStdString(bench.panel.posts[0].root), picked);
}

void ControlPaneTest::songTexts_data()
{
    QTest::addColumn<Adjustments>("adjustments");
    QTest::addColumn<int>("count");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QStringList>("texts");

    // Against totals of 50 songs and 6 GiB.
    QTest::newRow("one byte short of a MiB")
        << Adjustments{{1, 1048575}} << 1 << qulonglong{1048575}
        << QStringList{"選択曲数   : 1 / 50", "選択サイズ : 0 / 6144 MB"};
    // One byte more than the row before: 1048576 / 1048576 is 1, where 1048575 still gave 0.
    QTest::newRow("one MiB") << Adjustments{{1, 1048576}} << 1 << qulonglong{1048576}
                             << QStringList{"選択曲数   : 1 / 50", "選択サイズ : 1 / 6144 MB"};
    // 4400000000 / 1048576 is 4196 and a fraction. Kept in 32 bits, the size would wrap to
    // 105032704 bytes and show as 100 MB.
    QTest::newRow("one song of 4 GiB and more") << Adjustments{{1, 4'400'000'000}} << 1 << qulonglong{4'400'000'000}
                                                << QStringList{"選択曲数   : 1 / 50", "選択サイズ : 4196 / 6144 MB"};
    // Five songs of 1 GiB each. A single size fits in 32 bits but the sum does not: it would wrap
    // back to 1 GiB and show 1024 instead of 5120.
    QTest::newRow("5 GiB adds up in 64 bits")
        << Adjustments(5, {1, uint(kGiB)}) << 5 << qulonglong{5 * kGiB}
        << QStringList{"選択曲数   : 5 / 50", "選択サイズ : 5120 / 6144 MB"};
    // Selects 3 MiB and 1 MiB, then takes the 1 MiB away again: the count goes 1, 2, 1 and the
    // size 3, 4, 3 MiB.
    QTest::newRow("flag 0 deselects") << Adjustments{{1, uint(3 * kMiB)}, {1, uint(kMiB)}, {0, uint(kMiB)}} << 1
                                      << qulonglong{3 * kMiB}
                                      << QStringList{"選択曲数   : 1 / 50", "選択サイズ : 3 / 6144 MB"};
    // Flag 2 takes off one song and its bytes just as 0 does: the count goes from 1 to 0 and the
    // size from 3 to 2 MiB. The two are kept apart, so a count of 0 does not force the size to 0.
    QTest::newRow("any flag but 1 deselects") << Adjustments{{1, uint(3 * kMiB)}, {2, uint(kMiB)}} << 0
                                              << qulonglong{2 * kMiB}
                                              << QStringList{"選択曲数   : 0 / 50", "選択サイズ : 2 / 6144 MB"};
}

void ControlPaneTest::songTexts()
{
    QFETCH(Adjustments, adjustments);
    QFETCH(int, count);
    QFETCH(qulonglong, size);
    QFETCH(QStringList, texts);

    Bench bench(false);
    QCOMPARE(bench.pane->SetSearchTotals(50, 6 * kGiB, 0, 0), 1);
    for (const auto& [flag, bytes] : adjustments)
        QCOMPARE(bench.pane->AdjustSelection(flag, bytes), 1);
    QCOMPARE(bench.pane->GetSelectedCount(), count);
    QCOMPARE(bench.pane->GetSelectedSize(), size);
    // AdjustSelection changes the numbers at once but leaves the texts to the event loop, so they
    // must not be compared before this.
    QCoreApplication::processEvents();
    QCOMPARE(bench.SongTexts(), texts);
}

void ControlPaneTest::searchTotalsRestartTheSelection()
{
    Bench bench(false);
    bench.pane->SetSearchTotals(10, 100 * kMiB, 0, 0);
    bench.pane->AdjustSelection(1, 5 * kMiB);
    bench.pane->AdjustSelection(1, 5 * kMiB);
    // The refresh still pending from these must not bring them back.
    QCOMPARE(bench.pane->SetSearchTotals(4, 40 * kMiB, 0, 0), 1);
    // New totals show at once, without waiting for the event loop, and start again from nothing
    // selected.
    QCOMPARE(bench.SongTexts(), (QStringList{"選択曲数   : 0 / 4", "選択サイズ : 0 / 40 MB"}));
    QCoreApplication::processEvents();
    QCOMPARE(bench.SongTexts(), (QStringList{"選択曲数   : 0 / 4", "選択サイズ : 0 / 40 MB"}));
    QCOMPARE(bench.pane->GetSelectedCount(), 0);
    QCOMPARE(bench.pane->GetSelectedSize(), 0u);

    // A selection made after the restart must still be able to schedule its own refresh.
    bench.pane->AdjustSelection(1, 2 * kMiB);
    QCoreApplication::processEvents();
    QCOMPARE(bench.SongTexts(), (QStringList{"選択曲数   : 1 / 4", "選択サイズ : 2 / 40 MB"}));
}

// As a search starts: no totals stand, not even from a refresh still pending.
void ControlPaneTest::clearedTotalsShowTheCaptionsAlone()
{
    Bench bench(false);
    bench.pane->SetSearchTotals(10, 100 * kMiB, 0, 0);
    bench.pane->AdjustSelection(1, 5 * kMiB);
    bench.pane->ClearSearchTotals();
    const QStringList captions{"選択曲数   :", "選択サイズ :"};
    QCOMPARE(bench.SongTexts(), captions);
    QCoreApplication::processEvents();
    // The same texts after the event loop ran: the refresh left over from the selection must not
    // write numbers behind the captions again.
    QCOMPARE(bench.SongTexts(), captions);
    QCOMPARE(bench.pane->GetSelectedCount(), 0);
    QCOMPARE(bench.pane->GetSelectedSize(), 0u);
}

void ControlPaneTest::manySelectionsInARowRefreshTheTextsOnce()
{
    constexpr int kRows = 50000;
    Bench bench(false);
    // The product is 200000 MiB, far beyond 32 bits. The row count times 4 still fits an int, and
    // kMiB then carries the calculation into 64 bits.
    bench.pane->SetSearchTotals(kRows, kRows * 4 * kMiB, 0, 0);
    for (int row = 0; row < kRows; ++row)
        bench.pane->AdjustSelection(1, 4 * kMiB);

    // The numbers are current at once; the texts wait for the event loop.
    QCOMPARE(bench.pane->GetSelectedCount(), kRows);
    QCOMPARE(bench.pane->GetSelectedSize(), kRows * 4 * kMiB);
    // Still the text from SetSearchTotals after 50000 selections, so none of them redrew the line
    // itself. With a redraw for each one, selecting a long list would become slow.
    QCOMPARE(bench.Text(kSelectedCountLine), QStringLiteral("選択曲数   : 0 / 50000"));
    QTest::qWait(0);
    QCOMPARE(bench.SongTexts(), (QStringList{"選択曲数   : 50000 / 50000", "選択サイズ : 200000 / 200000 MB"}));
}

void ControlPaneTest::backup_data()
{
    QTest::addColumn<Adjustments>("adjustments");
    QTest::addColumn<bool>("warns");

    QTest::newRow("nothing selected") << Adjustments{} << true;
    // What counts is the present selection, not whether something was ever selected: 1 song less 1
    // leaves 0.
    QTest::newRow("selected, then deselected") << Adjustments{{1, 100}, {0, 100}} << true;
}

void ControlPaneTest::backup()
{
    QFETCH(Adjustments, adjustments);
    QFETCH(bool, warns);

    Bench bench(true);
    // Totals are set so that a finished search stands; the warning is then due to the empty
    // selection alone.
    bench.pane->SetSearchTotals(3, 300, 0, 0);
    for (const auto& [flag, bytes] : adjustments)
        bench.pane->AdjustSelection(flag, bytes);
    bench.pane->OnBackupButton();
    QCoreApplication::processEvents();

    QCOMPARE(bench.prompts.messages.size(), warns ? 1u : 0u);
    if (warns) {
        const FakePrompts::Message& shown = bench.prompts.messages[0];
        QCOMPARE(shown.text, kNoSelection);
        QVERIFY(shown.caption.isEmpty());
        QCOMPARE(shown.buttons, PromptButtons::Ok);
        QCOMPARE(shown.icon, PromptIcon::None);
        QCOMPARE(bench.prompts.owners[0], bench.pane);
    }
    // After the warning nothing may follow, neither a backup request nor a search.
    QVERIFY(bench.panel.posts.empty());
}

void ControlPaneTest::backupOpensTheSettingsAndPostsTheRequest_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("ok");
    QTest::newRow("device source, OK") << true << true;
    QTest::newRow("folder source, OK") << false << true;
    QTest::newRow("device source, cancelled") << true << false;
}

void ControlPaneTest::backupOpensTheSettingsAndPostsTheRequest()
{
    QFETCH(bool, device);
    QFETCH(bool, ok);
    TempDir dir;
    const QString destination = QString::fromStdString(dir.Path()) + QString::fromUtf8("/先");
    // Created beforehand so that the settings have a real folder to accept; its name is not ASCII,
    // to cover the conversion too.
    QVERIFY(QDir().mkpath(destination));
    Bench bench(true);
    // Bench plugs a device in for every row, so the source chosen here, not the presence of a
    // device, decides the naming preset.
    bench.Button(device ? kDeviceRadio : kFolderRadio)->setChecked(true);
    bench.pane->SetSearchTotals(3, 300, 0, 0);
    // The two sizes add up to 12000000 bytes, far above the 300 set as the total; the selection is
    // not capped by the totals.
    bench.pane->AdjustSelection(1, 5000000);
    bench.pane->AdjustSelection(1, 7000000);

    QStringList presets;
    // Must be queued before the command is called: the settings open as a modal dialog, and
    // OnBackupButton returns only after it closes. The timer fires inside the dialog's own event
    // loop and plays the user.
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Without a dialog the presets stay empty, so the comparison below fails cleanly instead
        // of using a null pointer.
        if (settings == nullptr)
            return;
        // The states are read before anything is changed. In the request, 1004 becomes sameFolder,
        // 1008 nameByTitle, 1009 overwrite and 1011 verify.
        for (const int id : {1004, 1008, 1009, 1011})
            presets << (FindControl<QCheckBox>(settings, id)->isChecked() ? "checked" : "unchecked");
        presets << FindControl<QLineEdit>(settings, 1012)->text();
        if (!ok) {
            // The dialog has to be closed on this path too, or OnBackupButton would never return
            // and the test would hang.
            settings->reject();
            return;
        }
        FindControl<QLineEdit>(settings, 1002)->setText(destination);
        FindControl<QCheckBox>(settings, 1009)->setChecked(true);
        FindControl<QCheckBox>(settings, 1011)->setChecked(true);
        FindControl<QLineEdit>(settings, 1012)->setText(QStringLiteral("{artist}/{track:02} {title}"));
        // Control 1 accepts the dialog, which ends its event loop and lets the command build and
        // post the request.
        FindControl<QPushButton>(settings, 1)->click();
    });
    bench.pane->OnBackupButton();
    // The request is posted like a search, so it reaches the panel only when posted events are
    // delivered.
    QCoreApplication::sendPostedEvents();

    // Named after the title when searching the device; the others off, no template.
    QCOMPARE(presets, (QStringList{"unchecked", device ? "checked" : "unchecked", "unchecked", "unchecked", ""}));
    QVERIFY(bench.prompts.messages.empty());
    if (!ok) {
        QVERIFY(bench.panel.posts.empty());
        return;
    }
    QCOMPARE(bench.panel.requests.size(), size_t(1));
    const BackupRequest& request = *bench.panel.requests[0];
    QCOMPARE(QString::fromStdString(request.destination), destination);
    // The naming box was not touched in the dialog, so the preset that came from the source
    // arrives unchanged.
    QCOMPARE(request.nameByTitle, device ? 1 : 0);
    QCOMPARE(request.overwrite, 1);
    QCOMPARE(request.sameFolder, 0);
    // Count and size come from the two selections made in the pane and not from the dialog.
    QCOMPARE(request.songCount, 2);
    QCOMPARE(request.totalSize, uint64_t(12000000));
    QCOMPARE(request.verify, 1);
    QVERIFY(!request.pathTemplate.Empty());
    // The parsed template must give back exactly the text typed, including the number format in
    // {track:02}.
    QCOMPARE(request.pathTemplate.Text(), std::string("{artist}/{track:02} {title}"));
}

void ControlPaneTest::backupSettingsRefuseTheLastSearchRoot_data()
{
    // Each search in turn: "device", or "folder" (a folder typed with the
    // folder source). root: the last one's root, "device" standing for the
    // music path, "folder" for the typed folder.
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QString>("root");
    const QString folder = QStringLiteral("folder");
    QTest::newRow("no search yet") << QStringList{} << QString();
    QTest::newRow("device") << QStringList{"device"} << QStringLiteral("device");
    QTest::newRow("folder") << QStringList{folder} << folder;
    QTest::newRow("folder, then device") << QStringList{folder, "device"} << QStringLiteral("device");
    QTest::newRow("device, then folder") << QStringList{"device", folder} << folder;
}

void ControlPaneTest::backupSettingsRefuseTheLastSearchRoot()
{
    QFETCH(QStringList, searches);
    QFETCH(QString, root);
    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path()) + QStringLiteral("/音楽");
    QVERIFY(QDir().mkpath(folder));
    // The row can only hold a placeholder, because the real path exists only once the temporary
    // folder is made.
    if (root == "folder")
        root = folder;
    Bench bench(true);
    for (const QString& search : searches) {
        if (search == "device") {
            bench.Button(kDeviceRadio)->setChecked(true);
        } else {
            bench.Button(kFolderRadio)->setChecked(true);
            bench.Edit()->setText(folder);
        }
        // Set anew for every round, since each search asks its own question.
        bench.prompts.answers = {PromptAnswer::Yes};
        bench.pane->OnSearchButton();
        QCoreApplication::processEvents();
    }
    // Makes sure every search really started; one that was refused would leave an earlier root in
    // place and blur the result.
    QCOMPARE(bench.panel.posts.size(), size_t(searches.size()));
    const std::string expected = root == "device" ? bench.MusicPath() : root.toStdString();
    // Drops the questions asked by the searches, so that the refusal is message 0 and can be
    // counted alone.
    bench.prompts.messages.clear();
    // No AdjustSelection follows, so the selection that the backup needs comes from the last two
    // arguments: one song of 100 bytes.
    bench.pane->SetSearchTotals(3, 300, 1, 100);

    // A value no root can have, so a dialog that never opened is told apart from one that was
    // handed an empty root.
    std::string handed = "not read";
    size_t warnings = 0;
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<CBackupSettingsDlg*>(QApplication::activeModalWidget());
        if (settings == nullptr)
            return;
        handed = settings->m_strSearchRoot;
        // Before any search there is no root to refuse, and the row checks only that the dialog
        // was handed an empty one.
        if (!expected.empty()) {
            // The searched folder itself is refused as the destination.
            FindControl<QLineEdit>(settings, 1002)->setText(QString::fromStdString(expected));
            FindControl<QPushButton>(settings, 1)->click();
            // Read inside the callback, right after the click and before the dialog is closed, so
            // that the count covers this one attempt.
            warnings = bench.prompts.messages.size();
            stayed = settings->isVisible();
        }
        // The refused click leaves the dialog open, so it has to be closed here for the command to
        // return.
        settings->reject();
    });
    bench.pane->OnBackupButton();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(handed, expected);
    if (!expected.empty()) {
        QCOMPARE(warnings, size_t(1));
        QCOMPARE(bench.prompts.messages[0].text,
                 QStringLiteral("バックアップ先が検索したフォルダと同じです。\n別のフォルダを指定してください。"));
        QVERIFY(stayed);
    }
    QCOMPARE(bench.panel.posts.size(), size_t(searches.size()));
}

void ControlPaneTest::backupSettingsStartFromTheChoicesKept_data()
{
    // kept: the choices a backup left, or none; presets: 1004, 1008, 1009,
    // 1010 and 1011 as the box shows them.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("keptPlaylists");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("playlistsFound");
    QTest::addColumn<QList<int>>("presets");
    // With nothing kept, the device source turns on 1008 and the playlists found turn on 1010; the
    // rest start off.
    QTest::newRow("none kept, device with playlists") << false << 0 << true << true << QList<int>{0, 1, 0, 1, 0};
    QTest::newRow("none kept, folder without") << false << 0 << false << false << QList<int>{0, 0, 0, 0, 0};
    // Kept choices win over both defaults: 1008 stays off despite the device, and 1010 stays off
    // although playlists were found.
    QTest::newRow("kept, over the device's title") << true << 0 << true << true << QList<int>{1, 0, 1, 0, 1};
    QTest::newRow("kept playlists, found") << true << 1 << false << true << QList<int>{1, 0, 1, 1, 1};
    // Never playlists the search did not find.
    QTest::newRow("kept playlists, none found") << true << 1 << false << false << QList<int>{1, 0, 1, 0, 1};
}

void ControlPaneTest::backupSettingsStartFromTheChoicesKept()
{
    QFETCH(bool, kept);
    QFETCH(int, keptPlaylists);
    QFETCH(bool, device);
    QFETCH(bool, playlistsFound);
    QFETCH(QList<int>, presets);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("merrowby"),
                       QStringLiteral("merrowby"));
    // Starts from empty settings, because an earlier test may have left choices by accepting the
    // backup dialog.
    settings.clear();
    settings.sync();
    // QCOMPARE leaves the function when it fails, so the clearing is tied to the scope; otherwise
    // one failed row would hand its choices to the next. It is declared after settings so that it
    // runs while that object still exists.
    const auto forget = qScopeGuard([&] {
        settings.clear();
        settings.sync();
    });
    const std::string shape = "{artist}/{title}";
    if (kept) {
        BackupRequest last;
        last.destination = "/kept/there";
        last.sameFolder = 1;
        last.nameByTitle = 0;
        last.overwrite = 1;
        last.playlists = keptPlaylists;
        last.verify = 1;
        // Parse reports its error as text, and an empty text means that the template was accepted.
        QCOMPARE(last.pathTemplate.Parse(shape), std::string());
        // Has to come before the dialog opens, since the presets are taken from what is stored by
        // then.
        StoreBackupChoices(last, true);
    }

    Bench bench(true);
    bench.Button(device ? kDeviceRadio : kFolderRadio)->setChecked(true);
    bench.pane->SetSearchTotals(3, 300, 0, 0);
    bench.pane->SetPlaylistsFound(playlistsFound);
    // One song has to be selected; otherwise the backup command only warns and no dialog opens to
    // be read.
    bench.pane->AdjustSelection(1, 100);
    QList<int> shown;
    // Tells a box that was never read apart from one that is empty, which is the expected result
    // when nothing was kept.
    QString destination = QStringLiteral("not read");
    QString templateText = QStringLiteral("not read");
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // The order of the ids fixes the order of the digits in the presets column.
        for (const int id : {1004, 1008, 1009, 1010, 1011})
            shown << (FindControl<QCheckBox>(box, id)->isChecked() ? 1 : 0);
        destination = FindControl<QLineEdit>(box, 1002)->text();
        templateText = FindControl<QLineEdit>(box, 1012)->text();
        box->reject();
    });
    // Returns once the callback has rejected the dialog, so the values read there are complete
    // when they are compared below.
    bench.pane->OnBackupButton();

    QCOMPARE(shown, presets);
    QCOMPARE(destination, kept ? QStringLiteral("/kept/there") : QString());
    QCOMPARE(templateText, kept ? QString::fromStdString(shape) : QString());
}

// Supplies a main with a QApplication, which the widgets need. The generated code is included
// after it because the Q_OBJECT class lives in this source file and not in a header.
QTEST_MAIN(ControlPaneTest)
#include "ControlPaneTest.moc"
