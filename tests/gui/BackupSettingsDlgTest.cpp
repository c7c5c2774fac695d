// The backup settings box, driven inside its own modal loop as a user would.
#include "backup/ui/CBackupSettingsDlg.h"

#include "FakePrompts.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "platform/ui/DialogUnits.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The destinations the tests type stand below this folder, made for the
// run, since the box makes a missing one only when asked.
const TempDir& Base()
{
    // Built on the first call and kept until the program ends, so the tests share this one folder
    // and what one of them makes in it is still there for the next. Tests that need a path to be
    // missing use a TempDir of their own instead.
    static const TempDir base;
    return base;
}

// No separator is put in between, so path has to start with a slash. mkpath() also succeeds on a
// folder that is already there, which lets a test call this once to type the path and again to
// build the expected value: both calls give the same text.
QString Existing(const QString& path)
{
    const QString full = QString::fromStdString(Base().Path()) + path;
    QDir().mkpath(full);
    return full;
}

// A folder made to take no file: no write permission, and for root, who
// writes anyway, the immutable flag where the file system has one. Reason()
// is what making a file there says, or "" when the folder still takes one.
class LockedFolder {
public:
    // The order matters: the folder is made, loses its write bits, gets the flag when root runs
    // the test, and is probed last, so the probe sees the final state. create_directory() makes
    // one level, so the parent must be there already.
    explicit LockedFolder(const std::string& path) : m_path(path)
    {
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), 0555);
        // The effective user is asked because permission checks go by it. For anyone but root the
        // mode 0555 is enough and the flag is not touched.
        if (::geteuid() == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // The flags are read, changed and written back, so others the folder carries
                // survive. m_immutable becomes true only when the write succeeded, which tells the
                // destructor whether there is a flag to clear.
                flags |= FS_IMMUTABLE_FL;
                m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close(fd);
        }
        // O_TMPFILE asks for a file without a name, so a probe that succeeds leaves nothing behind
        // once it is closed. When it fails, errno is read at once, before another call can change
        // it, and its text becomes Reason().
        const int probe = ::open(path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe >= 0)
            ::close(probe);
        else
            m_reason = QString::fromUtf8(std::strerror(errno));
    }
    // Undoes the lock in reverse. The immutable flag has to go first, because while it is set the
    // mode cannot be changed and the folder cannot be deleted, so the TempDir around it could not
    // be cleared away.
    ~LockedFolder()
    {
        if (m_immutable) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        ::chmod(m_path.c_str(), 0755);
    }
    // A copy would unlock the folder when it died, while the other object still counted on the
    // lock.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    // Empty means the probe could make a file after all, so the lock did not work here and the
    // caller has to skip its test.
    const QString& Reason() const { return m_reason; }

private:
    std::string m_path;
    bool m_immutable = false;
    QString m_reason;
};

// A result no button of the box gives: the steps left it open.
constexpr int kLeftOpen = 99;
// The order is a contract: Checks(), Members() and Preset() all run same folder, name by title,
// overwrite. That is why their lists can be compared directly, and {0, 1, 0} means 1008 alone in
// each of them.
constexpr std::array<int, 3> kCheckIds{1004, 1008, 1009};

// The destination text. The template has an edit of its own, reached through TemplateEdit().
QLineEdit* Edit(QWidget& dialog)
{
    return FindControl<QLineEdit>(&dialog, 1002);
}

// Works for push buttons and check boxes alike, since both are QAbstractButton. click() does
// nothing on a disabled button and does not move the keyboard focus, so a test that looks at the
// focus afterwards sees what the box itself did with it.
void Click(QWidget& dialog, int id)
{
    FindControl<QAbstractButton>(&dialog, id)->click();
}

// The check states of 1004, 1008 and 1009 as 1 or 0.
QList<int> Checks(QWidget& dialog)
{
    QList<int> states;
    for (const int id : kCheckIds)
        states << (FindControl<QCheckBox>(&dialog, id)->isChecked() ? 1 : 0);
    return states;
}

// The stored numbers as they are, not turned into 1 or 0 as Checks() does. A preset of 2 reads
// back as 2 here until the box writes the member.
QList<int> Members(const CBackupSettingsDlg& dialog)
{
    return {dialog.m_bSameFolder, dialog.m_bNameByTitle, dialog.m_bOverwrite};
}

// To be called before RunModal(), since the box takes its check states from these members when it
// is shown. value() gives 0 for an index past the end, so a short list leaves the remaining flags
// off.
void Preset(CBackupSettingsDlg& dialog, const QList<int>& flags)
{
    dialog.m_bSameFolder = flags.value(0);
    dialog.m_bNameByTitle = flags.value(1);
    dialog.m_bOverwrite = flags.value(2);
}

// Shows the box modally and runs steps inside its loop. Whatever the steps
// leave open is closed with kLeftOpen, so a failed step cannot hang the test.
int RunModal(CBackupSettingsDlg& dialog, const std::function<void()>& steps)
{
    // A timer of zero fires once an event loop runs, which here is the one inside DoModal(), so
    // the steps meet a box that is already up. Capturing by reference holds because DoModal() does
    // not return before the box is closed.
    QTimer::singleShot(0, &dialog, [&dialog, &steps] {
        steps();
        // Steps that closed the box have hidden it, and their result must stand, so done() is
        // called only on a box still visible. A failed QCOMPARE inside the steps returns from the
        // steps alone and also ends up here with the box open.
        if (dialog.isVisible())
            dialog.done(kLeftOpen);
    });
    return dialog.DoModal();
}

// What a push button's face takes on either side of its text.
int ButtonEdge(const QWidget& button)
{
    // The button is handed to the style as well, since a style may give different metrics for
    // different widgets. The sum covers one side; the layout test doubles it.
    const QStyle* style = button.style();
    return style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
           style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

// One song searched from a folder of its own, for the example line.
class ExampleSong {
public:
    // The tags and the file name are what the expected example lines are made of: artist YOASOBI,
    // album THE BOOK, track 3, and AAAA as the file's own name. Changing one here means changing
    // the rows of the example tests too.
    ExampleSong()
    {
        m_dir.Write("F00/AAAA.mp3", mp3::Song("夜に駆ける", "YOASOBI", "THE BOOK", "Pop", 2,
                                              mp3::Frame23("TRCK", mp3::TextBody(0, "3"))));
        m_songs.Search(m_dir.Path(), nullptr);
    }
    // The tests declare the ExampleSong ahead of the dialog, so it is destroyed after it and the
    // pointer the dialog was given stays good for as long as the dialog lives.
    const CSongInfo* Song() { return m_songs.GetFirst(); }

private:
    // Declared before the list so that it is built first and removed last; the song file is there
    // for the whole life of the list.
    TempDir m_dir;
    CSongList m_songs;
};

QLineEdit* TemplateEdit(QWidget& dialog)
{
    return FindControl<QLineEdit>(&dialog, 1012);
}

// Reads the label at the moment of the call. It holds either the example path or the reason the
// template cannot be read, so callers compare the whole text.
QString ExampleLine(QWidget& dialog)
{
    return FindControl<QLabel>(&dialog, 1013)->text();
}

const QString kDestinationWarning = QString::fromUtf8("フォルダを指定してください。");
const QString kSameFolderWarning =
    QString::fromUtf8("バックアップ先が検索したフォルダと同じです。\n別のフォルダを指定してください。");
const QString kPickerTitle = QString::fromUtf8("検索するフォルダを指定してください。");

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data feeds its rows to
// the slot of the same name, which then runs once per row. Most tests set the members, let
// RunModal() drive the box while copying what they see into locals, and check those locals
// afterwards. A check that fails inside the steps does not leave the test function, so the result
// compared after RunModal() matters there too.
class BackupSettingsDlgTest : public QObject {
    Q_OBJECT

private slots:
    void controlsStandAtTheirPlacesAndShowTheirTexts()
    {
        // The box is never shown in this test. Places, texts and focus policies are read straight
        // after construction, so the constructor has to have set them all.
        CBackupSettingsDlg dialog(nullptr);
        // The expected pixels are worked out from dialog units and a font, so the test holds on
        // machines whose fonts measure differently.
        const DialogUnits units(DialogFont(8));
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("バックアップの設定"));
        QCOMPARE(dialog.size(), QSize(units.X(282), units.Y(225)));
        // Equal limits mean the user cannot resize the box, which is what allows fixed places for
        // the controls.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        const struct {
            int id; // 0: a static text, found by its text
            const char* text;
            QRect place; // dialog units
        } controls[] = {
            {1, "OK", {84, 203, 50, 14}},
            {2, "キャンセル", {145, 203, 50, 14}},
            {0, "バックアップ先 :", {19, 16, 47, 8}},
            {1002, "", {25, 31, 184, 14}},
            {1003, "参照...", {214, 30, 50, 14}},
            {1004, "同じフォルダにバックアップする", {37, 58, 109, 10}},
            {1008, "曲名でファイルを作成する", {37, 77, 143, 10}},
            {1009, "同じ曲が存在する場合は、上書きする", {37, 109, 148, 10}},
            {0, "iPodからバックアップする場合は、チェックすることを推奨します。", {58, 92, 204, 17}},
            {1011, "コピー後に確認する", {37, 135, 148, 10}},
            {0, "ファイル名の形式 :", {19, 152, 66, 8}},
            {1012, "", {25, 167, 184, 14}},
        };
        // Every row goes through the same checks: find the control, compare its text, its place,
        // whether the text fits, and whether Tab reaches it.
        for (const auto& c : controls) {
            const QString text = QString::fromUtf8(c.text);
            QWidget* control = nullptr;
            if (c.id == 0) {
                // A static text is matched by its whole text, so a changed wording shows up as a
                // control that was not found rather than as a text that differs.
                for (QLabel* label : dialog.findChildren<QLabel*>())
                    if (label->text() == text)
                        control = label;
            } else {
                control = FindControl<QWidget>(&dialog, c.id);
            }
            // Has to come before the first use of the pointer: QVERIFY2 leaves the test on a null
            // control and names the row by its text.
            QVERIFY2(control != nullptr, c.text);
            if (const auto* button = qobject_cast<QAbstractButton*>(control))
                QCOMPARE(button->text(), text);
            // Both edits have to start empty, which is why their rows carry "" as the text. They
            // are also left out of the width check further down, having no fixed text to fit.
            if (const auto* edit = qobject_cast<QLineEdit*>(control))
                QCOMPARE(edit->text(), text);

            // At its place in the layout, widened to the right only, and never
            // past the box's edge.
            const QRect want = units.Rect(c.place.x(), c.place.y(), c.place.width(), c.place.height());
            // geometry() is relative to the box, as are the converted dialog units, so the two
            // rectangles can be compared without mapping.
            const QRect got = control->geometry();
            QVERIFY2(got.topLeft() == want.topLeft() && got.height() == want.height(), c.text);
            QVERIFY2(got.width() >= want.width(), c.text);
            // Bounds the widening the check above allows. Box 1004 starts at 37 and is 109 wide,
            // so it ends at 146 and can grow by 136 units at most before it passes the box's width
            // of 282.
            QVERIFY2(dialog.rect().contains(got), c.text);

            // Nothing is cut: a wrapping text fits its height; a check box
            // or static text its width; a push button's text its face.
            if (control->hasHeightForWidth())
                QVERIFY2(control->heightForWidth(got.width()) <= got.height(), c.text);
            else if (qobject_cast<QPushButton*>(control) != nullptr)
                QVERIFY2(control->fontMetrics().horizontalAdvance(text) + 2 * ButtonEdge(*control) <= got.width(),
                         c.text);
            else if (c.id != 1002 && c.id != 1012)
                QVERIFY2(control->sizeHint().width() <= got.width(), c.text);

            // Every control but the static texts takes the keyboard through Tab.
            QCOMPARE(bool(control->focusPolicy() & Qt::TabFocus), c.id != 0);
        }
        // The default button is what Enter presses from within a text field, and the test for an
        // empty destination relies on that.
        QVERIFY(FindControl<QPushButton>(&dialog, 1)->isDefault());
        // The example line, under the template, across the box.
        const QLabel* example = FindControl<QLabel>(&dialog, 1013);
        QVERIFY(example != nullptr);
        // An exact match, unlike the controls in the table: this line is as wide as the layout
        // says, from 25 to 262, whatever text it shows.
        QCOMPARE(example->geometry(), units.Rect(25, 186, 237, 8));
        // The line shows song tags and typed text. Left to guess the format, a QLabel could take
        // something like <b> in a title for markup and not show it as written.
        QCOMPARE(example->textFormat(), Qt::PlainText);
    }

    // Tab reaches the new controls after the old ones, then the buttons.
    void tabWalksTheOptionsThenTheTemplate()
    {
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        QList<int> walked;
        RunModal(dialog, [&] {
            // The starting point is not recorded. Four Tabs from here give four entries, ending on
            // the Cancel button.
            FindControl<QCheckBox>(&dialog, 1010)->setFocus();
            for (int step = 0; step < 4; ++step) {
                // The focus widget is asked for again at each step, because the key has to go to
                // the control the last Tab reached.
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                walked << dialog.focusWidget()->property("controlId").toInt();
            }
            Click(dialog, 2);
        });
        QCOMPARE(walked, (QList<int>{1011, 1012, 1, 2}));
    }

    // The line under the template shows the example song's path below the
    // destination as each key is typed, from the engine's own naming, or
    // why the template cannot be read; a template disables the boxes it
    // replaces, keeping their states.
    void exampleLineFollowsTheTemplateAsItIsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("presets"); // same folder, name by title, overwrite
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("line");
        // With no template the path comes from the check boxes and the category. Grouping by
        // artist gives the folder YOASOBI, and with name by title off the file keeps its own name,
        // AAAA.
        QTest::newRow("empty: group folder, own name") << QString() << QList<int>{0, 0, 0} << int(SONG_CATEGORY_ARTIST)
                                                       << QString::fromUtf8("例 : YOASOBI/AAAA.mp3");
        QTest::newRow("empty: by album, by title") << QString() << QList<int>{0, 1, 0} << int(SONG_CATEGORY_ALBUM)
                                                   << QString::fromUtf8("例 : THE BOOK/夜に駆ける.mp3");
        // Same folder on drops the group folder, so the file name stands alone although the
        // category is still artist.
        QTest::newRow("empty: same folder") << QString() << QList<int>{1, 0, 0} << int(SONG_CATEGORY_ARTIST)
                                            << QString::fromUtf8("例 : AAAA.mp3");
        // Both replaced boxes are on, yet the line has a folder and a track number: the template
        // decides alone. Track 3 with :02 becomes 03.
        QTest::newRow("artist and padded track") << QStringLiteral("{artist}/{track:02} {title}") << QList<int>{1, 1, 0}
                                                 << int(SONG_CATEGORY_ARTIST)
                                                 << QString::fromUtf8("例 : YOASOBI/03 夜に駆ける.mp3");
        // The text stops before the closing brace. The message quotes the whole template, so the
        // expected line repeats what was typed.
        QTest::newRow("broken") << QStringLiteral("{artist}/{track:02") << QList<int>{0, 1, 0}
                                << int(SONG_CATEGORY_ARTIST)
                                << QString::fromUtf8("ファイル名の形式の { が閉じていません: {artist}/{track:02");
    }

    void exampleLineFollowsTheTemplateAsItIsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, presets);
        QFETCH(int, category);
        QFETCH(QString, line);
        ExampleSong song;
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        Preset(dialog, presets);
        dialog.m_pExampleSong = song.Song();
        dialog.m_nCategory = category;
        QStringList lines;
        QString shown;
        QList<int> checks;
        QList<bool> enabled;
        RunModal(dialog, [&] {
            for (const QChar key : typed) {
                // One character at a time, reading the line after each. Sent as a single string,
                // the line would be seen only in its last state.
                QTest::keyClicks(TemplateEdit(dialog), QString(key));
                lines << ExampleLine(dialog);
            }
            // Read after the loop as well, since the rows without a template type nothing and
            // would otherwise have no line to compare.
            shown = ExampleLine(dialog);
            checks = Checks(dialog);
            for (const int id : {1004, 1008})
                enabled << FindControl<QCheckBox>(&dialog, id)->isEnabled();
            Click(dialog, 2);
        });
        QCOMPARE(shown, line);
        QCOMPARE(checks, presets);
        // An empty template leaves boxes 1004 and 1008 usable; a template disables both, even one
        // that cannot be read, as the broken row shows.
        const bool free = typed.isEmpty();
        QCOMPARE(enabled, (QList<bool>{free, free}));
        // Read anew as each key was typed.
        QCOMPARE(lines.size(), typed.size());
        // Counts the different lines, so the total has to be compared first. The padded track row
        // types 27 characters and so collects 27 lines; more than one different text among them
        // shows the line moved while typing.
        lines.removeDuplicates();
        QVERIFY(typed.isEmpty() || lines.size() > 1);
    }

    // The boxes change the line too; emptied, the template gives them back.
    void exampleLineFollowsTheBoxesAndAnEmptiedTemplate()
    {
        ExampleSong song;
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        dialog.m_pExampleSong = song.Song();
        // The category is left as the box sets it. The expected lines after the template is
        // emptied show grouping by artist.
        dialog.m_strTemplate = "{title}";
        QStringList lines;
        bool enabledAgain = false;
        RunModal(dialog, [&] {
            lines << ExampleLine(dialog);
            TemplateEdit(dialog)->selectAll();
            // Selecting and deleting goes through the edit as a user's keys would, rather than
            // setting its text from outside.
            QTest::keyClick(TemplateEdit(dialog), Qt::Key_Delete);
            lines << ExampleLine(dialog);
            // Has to be read before the clicks that follow, which would have no effect on boxes
            // still disabled.
            enabledAgain = FindControl<QCheckBox>(&dialog, 1004)->isEnabled();
            Click(dialog, 1008);
            lines << ExampleLine(dialog);
            Click(dialog, 1004);
            lines << ExampleLine(dialog);
            Click(dialog, 2);
        });
        QVERIFY(enabledAgain);
        // The first and last lines are the same text reached in two ways: first from the template
        // {title}, last from name by title together with same folder. The middle two show the
        // group folder coming back and then the title replacing AAAA.
        QCOMPARE(lines, (QStringList{QString::fromUtf8("例 : 夜に駆ける.mp3"), QString::fromUtf8("例 : YOASOBI/AAAA.mp3"),
                                     QString::fromUtf8("例 : YOASOBI/夜に駆ける.mp3"),
                                     QString::fromUtf8("例 : 夜に駆ける.mp3")}));
    }

    // A template that does not read is refused before anything else is
    // asked or made, and the focus goes back to it.
    void brokenTemplateIsRefusedOnOk()
    {
        TempDir dir;
        const QString missing = QString::fromStdString(dir.Path()) + QStringLiteral("/new");
        FakePrompts prompts;
        // A Yes stands ready so that a box asking about the missing folder too early would really
        // make it, and the check that the folder does not exist would fail.
        prompts.answers = {PromptAnswer::Yes};
        CBackupSettingsDlg dialog(nullptr);
        dialog.m_strTemplate = "{artist}";
        bool stayed = false;
        QWidget* focus = nullptr;
        RunModal(dialog, [&] {
            Edit(dialog)->setText(missing);
            TemplateEdit(dialog)->setText(QStringLiteral("{nope}/{title}"));
            // OK is pressed with two things wrong, an unknown item and a missing folder. A single
            // message about the template shows which is checked first.
            Click(dialog, 1);
            stayed = dialog.isVisible();
            focus = dialog.focusWidget();
            Click(dialog, 2);
        });
        QVERIFY(stayed);
        QCOMPARE(focus, TemplateEdit(dialog));
        QCOMPARE(prompts.messages.size(), size_t(1));
        QCOMPARE(prompts.messages[0].text, QString::fromUtf8("ファイル名の形式の項目が不明です: {nope}"));
        QCOMPARE(prompts.messages[0].buttons, PromptButtons::Ok);
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Warning);
        QVERIFY(!QFileInfo::exists(missing));
        // A refused OK followed by Cancel leaves the member with the template set before showing,
        // not the one typed.
        QCOMPARE(dialog.m_strTemplate, std::string("{artist}"));
    }

    // OK hands back the template as typed and the verify box; Cancel neither.
    void okHandsBackTheTemplateAndVerify_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("ok");
        // The template comes back with its braces and the :02 untouched; it is stored as typed,
        // not filled in from a song.
        QTest::newRow("template and verify")
            << QStringLiteral("{albumartist}/{album}/{disc}-{track:02} {title}") << true;
        // Empty is a value of its own and has to replace the {artist} set before, not be taken as
        // no change.
        QTest::newRow("template emptied") << QString() << true;
        QTest::newRow("cancelled") << QStringLiteral("{title}") << false;
    }

    void okHandsBackTheTemplateAndVerify()
    {
        QFETCH(QString, shape);
        QFETCH(bool, ok);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        dialog.m_strTemplate = "{artist}";
        QCOMPARE(RunModal(dialog,
                          [&] {
                              // The folder is there already, so OK has no reason to ask about it
                              // and the test can demand that no message came.
                              Edit(dialog)->setText(Existing(QStringLiteral("/mnt/template")));
                              TemplateEdit(dialog)->setText(shape);
                              Click(dialog, 1011);
                              Click(dialog, ok ? 1 : 2);
                          }),
                 int(ok ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(dialog.m_strTemplate, ok ? shape.toStdString() : std::string("{artist}"));
        // The verify box starts unchecked, so the one click turns it on. OK stores 1, while Cancel
        // leaves the member at 0.
        QCOMPARE(dialog.m_bVerify, ok ? 1 : 0);
        QVERIFY(prompts.messages.empty());
    }

    void presetsAreShownWithAnEmptyFocusedDestination_data()
    {
        QTest::addColumn<QList<int>>("presets");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("device search") << QList<int>{0, 1, 0} << QList<int>{0, 1, 0};
        QTest::newRow("folder search") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
        QTest::newRow("all") << QList<int>{1, 1, 1} << QList<int>{1, 1, 1};
        // A member counts as checked only when it is exactly 1, so 2 and -1 both show an empty
        // box. As the box is then cancelled, the members still hold 2, -1 and 1.
        QTest::newRow("only 1 counts as set") << QList<int>{2, -1, 1} << QList<int>{0, 0, 1};
    }

    void presetsAreShownWithAnEmptyFocusedDestination()
    {
        QFETCH(QList<int>, presets);
        QFETCH(QList<int>, shown);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        Preset(dialog, presets);
        QList<int> checks;
        // A text the edit would not hold, so steps that never ran cannot pass for an empty
        // destination.
        QString text = QStringLiteral("not read");
        QWidget* focus = nullptr;
        const int result = RunModal(dialog, [&] {
            checks = Checks(dialog);
            text = Edit(dialog)->text();
            focus = dialog.focusWidget();
            Click(dialog, 2);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(checks, shown);
        QCOMPARE(text, QString());
        QCOMPARE(focus, Edit(dialog));
        QCOMPARE(Members(dialog), presets);
    }

    // Flips the boxes one after the other: from all clear the states go 1,0,0, then 1,1,0, then
    // 1,1,1. After each click all three must still be enabled. The steps leave the box open and
    // RunModal() closes it.
    void checkBoxesAreIndependent()
    {
        CBackupSettingsDlg dialog(nullptr);
        RunModal(dialog, [&] {
            for (size_t i = 0; i < kCheckIds.size(); ++i) {
                QList<int> expected = Checks(dialog);
                // Only the entry of the box about to be clicked is flipped, so a click that also
                // changed another box makes the lists differ.
                expected[i] ^= 1;
                Click(dialog, kCheckIds[i]);
                QCOMPARE(Checks(dialog), expected);
                for (const int other : kCheckIds)
                    QVERIFY(FindControl<QCheckBox>(&dialog, other)->isEnabled());
            }
        });
    }

    void okStoresTheDestinationAndEachCheckState_data()
    {
        QTest::addColumn<QList<int>>("presets");
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QList<int>>("stored");
        QTest::newRow("same folder on") << QList<int>{0, 0, 0} << QList<int>{1004} << QList<int>{1, 0, 0};
        QTest::newRow("name by title on") << QList<int>{0, 0, 0} << QList<int>{1008} << QList<int>{0, 1, 0};
        QTest::newRow("overwrite on") << QList<int>{0, 0, 0} << QList<int>{1009} << QList<int>{0, 0, 1};
        QTest::newRow("one off") << QList<int>{1, 1, 1} << QList<int>{1008} << QList<int>{1, 0, 1};
        QTest::newRow("untouched") << QList<int>{0, 1, 0} << QList<int>{} << QList<int>{0, 1, 0};
        // Shown unchecked and left alone, a preset of 2 is stored as 0 on OK. Cancel would have
        // kept the 2.
        QTest::newRow("odd preset") << QList<int>{2, 0, 0} << QList<int>{} << QList<int>{0, 0, 0};
    }

    void okStoresTheDestinationAndEachCheckState()
    {
        QFETCH(QList<int>, presets);
        QFETCH(QList<int>, clicked);
        QFETCH(QList<int>, stored);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        Preset(dialog, presets);
        const int result = RunModal(dialog, [&] {
            for (const int id : clicked)
                Click(dialog, id);
            // Typed key by key into an edit that starts empty, so what OK stores is exactly this
            // path.
            QTest::keyClicks(Edit(dialog), Existing(QStringLiteral("/mnt/backup")));
            Click(dialog, 1);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(Members(dialog), stored);
        QCOMPARE(dialog.m_strDestination, Existing(QStringLiteral("/mnt/backup")).toStdString());
        QVERIFY(prompts.messages.empty());
    }

    // More songs than the destination has room for: the box asks before it
    // takes the destination, and No leaves it open at the folder text.
    void aDestinationTooSmallIsTakenOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<quint64>("selected");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("result");
        QTest::newRow("fits") << quint64(1) << false << false << int(QDialog::Accepted);
        // The cast comes before the shift because shifting a plain int by 62 bits is undefined. 2
        // to the power 62 bytes is 4 EiB, more than a disk the test could meet has free.
        QTest::newRow("too small, go on") << (quint64(1) << 62) << true << true << int(QDialog::Accepted);
        // The steps do not close the box after the No, so kLeftOpen as the result is the proof
        // that it stayed open.
        QTest::newRow("too small, stop") << (quint64(1) << 62) << false << true << kLeftOpen;
    }

    void aDestinationTooSmallIsTakenOnlyWhenTheUserSaysSo()
    {
        QFETCH(quint64, selected);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(int, result);
        FakePrompts prompts;
        prompts.answers = {answerYes ? PromptAnswer::Yes : PromptAnswer::No};
        CBackupSettingsDlg dialog(nullptr);
        dialog.m_nSelectedSize = selected;
        const QString destination = Existing(QStringLiteral("/small"));
        QWidget* focus = nullptr;
        QCOMPARE(RunModal(dialog, [&] {
                     Edit(dialog)->setText(destination);
                     Click(dialog, 1);
                     focus = dialog.focusWidget();
                 }),
                 result);
        QCOMPARE(prompts.messages.size(), size_t(asked ? 1 : 0));
        QCOMPARE(dialog.m_strDestination, result == QDialog::Accepted ? destination.toStdString() : std::string());
        // Without a question there is no message to index, so the row that fits ends here.
        if (!asked)
            return;
        const FakePrompts::Message& question = prompts.messages[0];
        // The size is given in whole MB: 2 to the power 62 shifted right by 20 is 4398046511104.
        // The free space after it differs from machine to machine, so the text is checked by its
        // start and its end only.
        const QString need = QString::fromUtf8("コピー先の空き容量が足りません (必要 : %1 MB / 空き : ").arg(selected >> 20);
        QVERIFY2(question.text.startsWith(need), qPrintable(question.text));
        QVERIFY2(question.text.endsWith(QString::fromUtf8("このまま始めますか？")), qPrintable(question.text));
        QCOMPARE(question.buttons, PromptButtons::YesNo);
        QCOMPARE(question.icon, PromptIcon::Warning);
        // After a Yes the box is closed and its focus says nothing, so it is compared only when
        // the box stayed.
        if (result != QDialog::Accepted)
            QCOMPARE(focus, Edit(dialog));
    }

    void destinationIsTakenAsItStands_data()
    {
        QTest::addColumn<QString>("text");
        // The last folder's name begins and ends with a blank. Trimmed, the text would name
        // another folder, which does not exist.
        QTest::newRow("blanks kept") << Existing(QStringLiteral("/mnt/ b "));
        QTest::newRow("japanese") << Existing(QString::fromUtf8("/media/ユーザー/音楽 バックアップ"));
        // A name past 255 bytes can be no folder: the text is still taken
        // whole, and the box refuses to make it.
        QTest::newRow("longer than an edit box's default limit") << QString(40000, u'a');
    }

    void destinationIsTakenAsItStands()
    {
        QFETCH(QString, text);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        QString taken;
        bool stayed = false;
        const int result = RunModal(dialog, [&] {
            Edit(dialog)->setText(text);
            // Only the long name is missing on disk and leads to the question whether to make it.
            // The other rows stand already and must be accepted without a message.
            if (text.size() > 255)
                prompts.answers = {PromptAnswer::Yes};
            Click(dialog, 1);
            taken = Edit(dialog)->text();
            stayed = dialog.isVisible();
            if (stayed)
                Click(dialog, 2);
        });
        // Compared for all rows, before the long one goes its own way: whatever becomes of the
        // destination, the edit must hold the text uncut.
        QCOMPARE(taken, text);
        if (text.size() > 255) {
            QVERIFY(stayed);
            // The question about making the folder came first, so the refusal is the last message.
            // Its end in brackets is the system's own text for the error.
            QCOMPARE(prompts.messages.back().text, QString::fromUtf8("バックアップ先のフォルダを作成できませんでした。\n")
                                                       + text + QStringLiteral(" (File name too long)"));
            return;
        }
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strDestination, text.toStdString());
        QVERIFY(prompts.messages.empty());
    }

    // A destination that is not there is made, with its parents, only when
    // the user says so; No returns to the box.
    void missingDestinationIsMadeOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes makes it") << true;
        QTest::newRow("no returns to the box") << false;
    }

    void missingDestinationIsMadeOnlyWhenAsked()
    {
        QFETCH(bool, yes);
        TempDir dir;
        // Two levels are missing, so a Yes has to make the parent as well for the folder check
        // below to pass.
        const QString missing = QString::fromStdString(dir.Path()) + QString::fromUtf8("/新しい/バックアップ");
        FakePrompts prompts;
        prompts.answers = {yes ? PromptAnswer::Yes : PromptAnswer::No};
        CBackupSettingsDlg dialog(nullptr);
        bool stayed = false;
        QWidget* focus = nullptr;
        const int result = RunModal(dialog, [&] {
            Edit(dialog)->setText(missing);
            // The check box last in hand must not keep the focus after No.
            FindControl<QCheckBox>(&dialog, 1009)->setFocus();
            Click(dialog, 1);
            // Read inside the steps, while the box is still up after a No. The Cancel that follows
            // would hide the difference.
            stayed = dialog.isVisible();
            focus = dialog.focusWidget();
            if (stayed)
                Click(dialog, 2);
        });
        QCOMPARE(prompts.messages.size(), size_t(1));
        QCOMPARE(prompts.messages[0].text, QString::fromUtf8("バックアップ先のフォルダがありません。\n作成しますか？"));
        QVERIFY(prompts.messages[0].buttons == PromptButtons::YesNo);
        QCOMPARE(stayed, !yes);
        if (!yes)
            QCOMPARE(focus, Edit(dialog));
        // Checks the disk in both directions: the folder is there after Yes and must not be after
        // No.
        QCOMPARE(QFileInfo(missing).isDir(), yes);
        QCOMPARE(result, int(yes ? QDialog::Accepted : QDialog::Rejected));

        // A file standing there is no folder: refused with a warning.
        FakePrompts again;
        // The same TempDir serves the second half, which runs for both rows. No answer is
        // prepared, as a plain file brings a warning and no question.
        const std::string file = dir.Write("file", "x");
        CBackupSettingsDlg second(nullptr);
        RunModal(second, [&] {
            Edit(second)->setText(QString::fromStdString(file));
            Click(second, 1);
            stayed = second.isVisible();
            Click(second, 2);
        });
        QVERIFY(stayed);
        QCOMPARE(again.messages.size(), size_t(1));
        QCOMPARE(again.messages[0].text, QString::fromUtf8("バックアップ先がフォルダではありません。"));
    }

    void emptyDestinationWarnsAndKeepsTheBoxOpen_data()
    {
        QTest::addColumn<bool>("byEnterKey");
        QTest::newRow("OK button") << false;
        // The key goes to whatever has the focus. A text field in a dialog passes Return on, and
        // the dialog then presses its default button, OK.
        QTest::newRow("Enter key") << true;
    }

    void emptyDestinationWarnsAndKeepsTheBoxOpen()
    {
        QFETCH(bool, byEnterKey);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        dialog.m_strDestination = "/before";
        // Counts how often the box was closed, so the steps can tell a refused OK from one that
        // ended the dialog.
        QSignalSpy finished(&dialog, &QDialog::finished);
        const auto pressOk = [&] {
            if (byEnterKey)
                QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
            else
                Click(dialog, 1);
        };
        const int result = RunModal(dialog, [&] {
            QCOMPARE(dialog.focusWidget(), Edit(dialog));
            // The folder shown at first is typed over.
            QCOMPARE(Edit(dialog)->text(), QStringLiteral("/before"));
            // The shown folder is removed first, so the first OK meets an empty text while the
            // member still holds /before. That the member stays so shows a refused OK stores
            // nothing.
            Edit(dialog)->clear();
            pressOk();
            QCOMPARE(prompts.messages.size(), size_t(1));
            QCOMPARE(prompts.messages[0].text, kDestinationWarning);
            QCOMPARE(prompts.messages[0].caption, QString::fromUtf8("バックアップ先の指定"));
            QVERIFY(prompts.messages[0].icon == PromptIcon::Warning);
            QVERIFY(prompts.messages[0].buttons == PromptButtons::Ok);
            QVERIFY(dialog.isVisible());
            QCOMPARE(finished.count(), 0);
            QCOMPARE(dialog.m_strDestination, std::string("/before"));

            // Typed where the focus is, as a script types it.
            QTest::keyClicks(dialog.focusWidget(), Existing(QStringLiteral("/mnt/backup")));
            // The path went to the focus widget and not to the edit by name, so this OK succeeds
            // only if the warning gave the focus back to the destination.
            pressOk();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strDestination, Existing(QStringLiteral("/mnt/backup")).toStdString());
        QCOMPARE(prompts.messages.size(), size_t(1));
    }

    void searchedFolderAsDestinationWarnsAndKeepsTheBoxOpen_data()
    {
        // "{tmp}" stands for a folder holding music (the one searched),
        // music/sub, other, and link pointing at music; gone is not there.
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("warns");
        const QString music = QStringLiteral("{tmp}/music");
        // The rows are built before the test makes its own folder, so they carry {tmp} and the
        // test puts the real path in.
        QTest::newRow("the searched folder") << music << music << true;
        QTest::newRow("with a trailing slash") << music << QStringLiteral("{tmp}/music/") << true;
        QTest::newRow("searched with trailing slashes") << QStringLiteral("{tmp}/music//") << music << true;
        QTest::newRow("through a symbolic link") << music << QStringLiteral("{tmp}/link") << true;
        QTest::newRow("through a parent step") << music << QStringLiteral("{tmp}/other/../music") << true;
        // Neither path exists, so the file system cannot say whether they are the same folder. The
        // extra slashes still have to be ignored for the texts to match.
        QTest::newRow("not there, with a trailing slash")
            << QStringLiteral("{tmp}/gone") << QStringLiteral("{tmp}/gone//") << true;
        QTest::newRow("a subfolder") << music << QStringLiteral("{tmp}/music/sub") << false;
        QTest::newRow("a subfolder not made yet") << music << QStringLiteral("{tmp}/music/new") << false;
        QTest::newRow("the folder above") << music << QStringLiteral("{tmp}") << false;
        // One name is the beginning of the other, yet they are different folders, so comparing the
        // start of the text would not do.
        QTest::newRow("not there, another name")
            << QStringLiteral("{tmp}/gone") << QStringLiteral("{tmp}/gone2") << false;
        // An empty root means there is no searched folder to clash with, and music is accepted
        // although it would be refused after a search there.
        QTest::newRow("no search yet") << QString() << music << false;
    }

    void searchedFolderAsDestinationWarnsAndKeepsTheBoxOpen()
    {
        QFETCH(QString, root);
        QFETCH(QString, destination);
        QFETCH(bool, warns);
        TempDir folder;
        const std::filesystem::path tmp(folder.Path());
        std::filesystem::create_directories(tmp / "music" / "sub");
        std::filesystem::create_directory(tmp / "other");
        // The link gives the same folder a second name, so the two texts differ while both lead to
        // music.
        std::filesystem::create_directory_symlink(tmp / "music", tmp / "link");
        const QString tmpText = QString::fromStdString(folder.Path());
        root.replace(QStringLiteral("{tmp}"), tmpText);
        destination.replace(QStringLiteral("{tmp}"), tmpText);

        FakePrompts prompts;
        // A destination not there yet is made when the box asks.
        const bool asks = !warns && !QFileInfo::exists(destination);
        if (asks)
            prompts.answers = {PromptAnswer::Yes};
        CBackupSettingsDlg dialog(nullptr);
        Preset(dialog, {1, 0, 1});
        dialog.m_strDestination = "/before";
        dialog.m_strSearchRoot = root.toStdString();
        QSignalSpy finished(&dialog, &QDialog::finished);
        const QString elsewhere = tmpText + QStringLiteral("/other");
        const int result = RunModal(dialog, [&] {
            // Changes one state before OK. While the destination is refused the members must still
            // read 1, 0, 1, and once one is accepted they read 1, 1, 1.
            Click(dialog, 1008);
            Edit(dialog)->setText(destination);
            Click(dialog, 1);
            // An accepted destination has closed the box already, so the checks on the warning and
            // the second try do not apply.
            if (!warns)
                return;
            QCOMPARE(prompts.messages.size(), size_t(1));
            QCOMPARE(prompts.messages[0].text, kSameFolderWarning);
            QCOMPARE(prompts.messages[0].caption, QString::fromUtf8("バックアップ先の指定"));
            QVERIFY(prompts.messages[0].icon == PromptIcon::Warning);
            QVERIFY(prompts.messages[0].buttons == PromptButtons::Ok);
            QVERIFY(dialog.isVisible());
            QCOMPARE(finished.count(), 0);
            QCOMPARE(dialog.m_strDestination, std::string("/before"));
            QCOMPARE(Members(dialog), (QList<int>{1, 0, 1}));

            // Another folder is taken.
            Edit(dialog)->setText(elsewhere);
            Click(dialog, 1);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // One message at most: either the warning about the searched folder or the question about
        // a missing one, never both.
        QCOMPARE(prompts.messages.size(), size_t(warns || asks ? 1 : 0));
        QCOMPARE(dialog.m_strDestination, (warns ? elsewhere : destination).toStdString());
        QCOMPARE(Members(dialog), (QList<int>{1, 1, 1}));
        QCOMPARE(dialog.m_strSearchRoot, root.toStdString());
    }

    void cancelLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape key") << 1;
        QTest::newRow("close box") << 2;
    }

    void cancelLeavesEverythingAsItWas()
    {
        QFETCH(int, way);
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        Preset(dialog, {1, 0, 1});
        dialog.m_strDestination = "/before";
        const int result = RunModal(dialog, [&] {
            Click(dialog, 1); // refused: empty
            QTest::keyClicks(Edit(dialog), Existing(QStringLiteral("/mnt/other")));
            // Turns all three states round, from 1, 0, 1 to 0, 1, 0, so a member written in spite
            // of the cancel would show whichever box it belongs to.
            for (const int id : kCheckIds)
                Click(dialog, id);
            // The three ways out have to end alike, as Rejected. Escape is sent to the edit, so it
            // also has to get from there to the dialog.
            if (way == 0)
                Click(dialog, 2);
            else if (way == 1)
                QTest::keyClick(Edit(dialog), Qt::Key_Escape);
            else
                dialog.close();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(Members(dialog), (QList<int>{1, 0, 1}));
        QCOMPARE(dialog.m_strDestination, std::string("/before"));
    }

    void browseReplacesTheTextOnlyWithAPick_data()
    {
        QTest::addColumn<QString>("typed");
        // An optional without a value stands for a picker closed without a choice, which differs
        // from an empty path picked.
        QTest::addColumn<std::optional<QString>>("pick");
        QTest::addColumn<QString>("destination");
        const QString picked = Existing(QString::fromUtf8("/media/ユーザー/音楽"));
        const QString typed = Existing(QStringLiteral("/typed"));
        QTest::newRow("pick replaces typed") << typed << std::optional(picked) << picked;
        QTest::newRow("pick into empty") << QString() << std::optional(picked) << picked;
        QTest::newRow("cancel keeps typed") << typed << std::optional<QString>() << typed;
    }

    void browseReplacesTheTextOnlyWithAPick()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, pick);
        QFETCH(QString, destination);
        FakePrompts prompts;
        prompts.folders.push_back(pick);
        CBackupSettingsDlg dialog(nullptr);
        QString shown;
        const int result = RunModal(dialog, [&] {
            QTest::keyClicks(Edit(dialog), typed);
            Click(dialog, 1003);
            // Read between the pick and OK, so a text changed by the picker is told apart from one
            // changed by OK.
            shown = Edit(dialog)->text();
            Click(dialog, 1);
        });
        // Comparing the whole list also shows that one press opened the picker once.
        QCOMPARE(prompts.pickerTitles, std::vector<QString>{kPickerTitle});
        QCOMPARE(shown, destination);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strDestination, destination.toStdString());
    }

    // A folder that cannot be made, or that takes no file, is refused with
    // the system's reason, focus back in the folder text.
    void unusableDestinationSaysWhy_data()
    {
        QTest::addColumn<QString>("under");
        QTest::addColumn<bool>("lockFolder");
        QTest::addColumn<QString>("text");
        // The parent of the new folder is a plain file, so making it fails with the system's "Not
        // a directory". The path is left as %1, because the test's folder does not exist yet when
        // the rows are built.
        QTest::newRow("below a file") << "/file/sub" << false
                                      << "バックアップ先のフォルダを作成できませんでした。\n%1 (Not a directory)";
        QTest::newRow("a folder that takes no file") << "/locked" << true
                                                     << "バックアップ先のフォルダに書き込めません。\n%1 (%2)";
    }

    void unusableDestinationSaysWhy()
    {
        QFETCH(QString, under);
        QFETCH(bool, lockFolder);
        QFETCH(QString, text);
        TempDir dir;
        dir.Write("file", "x");
        const QString destination = QString::fromStdString(dir.Path()) + under;
        // Declared after dir and so destroyed before it: the folder is unlocked before the TempDir
        // removes it. The optional stays empty for the row that needs no lock.
        std::optional<LockedFolder> locked;
        if (lockFolder) {
            locked.emplace(destination.toStdString());
            // With no lock there is no reason to compare with, so the test is skipped instead of
            // failing on such a file system.
            if (locked->Reason().isEmpty())
                QSKIP("no way to make a folder that takes no file here");
            // Both places are filled in one call, so a percent sign and digit inside the path
            // would not be taken for a place to fill.
            text = text.arg(destination, locked->Reason());
        } else {
            text = text.arg(destination);
        }
        FakePrompts prompts;
        // Used when the box offers to make the missing folder. The refusal follows the question,
        // so the checks look at the last message.
        prompts.answers = {PromptAnswer::Yes};
        CBackupSettingsDlg dialog(nullptr);
        bool stayed = false;
        QWidget* focus = nullptr;
        RunModal(dialog, [&] {
            Edit(dialog)->setText(destination);
            Click(dialog, 1);
            stayed = dialog.isVisible();
            focus = dialog.focusWidget();
            Click(dialog, 2);
        });
        QVERIFY(stayed);
        QCOMPARE(focus, Edit(dialog));
        QCOMPARE(prompts.messages.back().text, text);
        QCOMPARE(prompts.messages.back().caption, QString::fromUtf8("バックアップ先の指定"));
        QVERIFY(prompts.messages.back().icon == PromptIcon::Warning);
        QVERIFY(dialog.m_strDestination.empty());
    }

    // The destination the creator sets (the last one used) is shown, ready
    // to be typed over.
    void presetDestinationIsShownSelected()
    {
        FakePrompts prompts;
        CBackupSettingsDlg dialog(nullptr);
        // The folder is really made, so the OK pressed without typing finds it and asks nothing.
        dialog.m_strDestination = Existing(QString::fromUtf8("/前回")).toStdString();
        QString text;
        QString selected;
        RunModal(dialog, [&] {
            text = Edit(dialog)->text();
            // With the whole text selected, the first key typed replaces it instead of adding to
            // it.
            selected = Edit(dialog)->selectedText();
            Click(dialog, 1);
        });
        QCOMPARE(text, Existing(QString::fromUtf8("/前回")));
        QCOMPARE(selected, text);
        QCOMPARE(dialog.m_strDestination, text.toStdString());
    }

    void eachShowingStartsWithTheDestinationSet()
    {
        FakePrompts prompts;
        CBackupSettingsDlg first(nullptr);
        QCOMPARE(RunModal(first,
                          [&] {
                              QTest::keyClicks(Edit(first), Existing(QStringLiteral("/mnt/first")));
                              Click(first, 1004);
                              Click(first, 1);
                          }),
                 int(QDialog::Accepted));

        // The same box shown again, and a new one.
        CBackupSettingsDlg second(nullptr);
        // The first box was accepted and is shown a second time, while the second is new. Both
        // must show what their own members hold, which also shows that nothing passes from one box
        // to the other.
        for (CBackupSettingsDlg* dialog : {&first, &second}) {
            QString text = QStringLiteral("not read");
            QList<int> checks;
            RunModal(*dialog, [&] {
                text = Edit(*dialog)->text();
                checks = Checks(*dialog);
                Click(*dialog, 2);
            });
            // The Cancel in the steps writes nothing, so the member read here is still the one the
            // box was shown with.
            QCOMPARE(text, QString::fromStdString(dialog->m_strDestination));
            QCOMPARE(checks, Members(*dialog));
        }
        QCOMPARE(second.m_strDestination, std::string());
        QCOMPARE(first.m_strDestination, Existing(QStringLiteral("/mnt/first")).toStdString());
        // The 1 comes from the click before the first OK, and showing the box again and cancelling
        // it has not changed it.
        QCOMPARE(Members(first), (QList<int>{1, 0, 0}));
    }
};

// Supplies main() with the application object that widgets need, and runs the slots above. The
// .moc file included after it is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(BackupSettingsDlgTest)
#include "BackupSettingsDlgTest.moc"
