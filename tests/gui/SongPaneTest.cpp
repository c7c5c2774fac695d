// The song pane: rows and their texts, ticks and the messages they post,
// sorting by column, and the context menu's commands.
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "messages/ui/AppMessages.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a posted application message carried.
struct Posted {
    int type;
    int32_t selected;
    CSongInfo* song;
};

// Stands in for the browse frame: keeps every application message posted to it.
class FrameStub : public QWidget {
public:
    std::vector<Posted> posted;
    int batches = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == SongSelectionMessage::kType) {
            // One message per command: its songs stand here one by one, and
            // the batches apart.
            const SongSelection& message = PayloadOf<SongSelectionMessage>(event);
            for (CSongInfo* song : message.songs)
                posted.push_back({event->type(), message.selected, song});
            ++batches;
            return true;
        }
        if (event->type() >= static_cast<QEvent::Type>(WM_APP_LIST_SONGS)) {
            posted.push_back({event->type(), 0, nullptr});
            return true;
        }
        return QWidget::event(event);
    }
};

// An ID3v2.3 tag holding only a title, then the given audio.
mp3::Bytes Titled(std::string_view title, std::string_view audio)
{
    return mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, title)), 64) + std::string(audio);
}

// A constant-rate stream whose Info header makes it last the given seconds at 44100 Hz.
mp3::Bytes Lasting(uint32_t seconds)
{
    const uint32_t frames = (seconds * 44100 + 1151) / 1152;
    return mp3::XingFrame({}, "Info", frames, 0) + mp3::Frames(2);
}

mp3::Bytes Stream(int bitrateIndex, int sampleRateIndex)
{
    mp3::FrameShape shape;
    shape.bitrateIndex = bitrateIndex;
    shape.sampleRateIndex = sampleRateIndex;
    return mp3::Frames(8, shape);
}

// A frame holding a splitter holding a song pane, over songs written to a
// fresh folder.
class PaneSetup {
public:
    PaneSetup()
    {
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(&frame);
        layout->addWidget(splitter);
        pane = new CTarvo_DetailWnd(splitter);
        splitter->addWidget(pane);
        for (QTableView* view : pane->findChildren<QTableView*>()) {
            if (view->property("controlId").toInt() == 4112)
                list = view;
        }
        // Wide enough for every column header to take a click.
        frame.resize(1700, 300);
    }

    std::string Write(std::string_view name, std::string_view bytes) { return dir.Write(name, bytes); }

    // Searches the folder and groups its songs by artist.
    void Search()
    {
        songs.Search(dir.Path(), nullptr);
        BuildGroups(songs, groups, SONG_CATEGORY_ARTIST);
    }

    // What the frame does when the category pane shows every group.
    void ListAll()
    {
        pane->ClearPane();
        pane->ShowSongGroups(&groups);
    }

    void Show()
    {
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
    }

    CSongInfo* Song(const std::string& title)
    {
        for (CSongInfo* song = songs.GetFirst(); song != nullptr; song = songs.GetNext()) {
            if (song->GetTitle() == title)
                return song;
        }
        return nullptr;
    }

    // The song row shows, by its title.
    CSongInfo* SongAt(int row) { return Song(Cell(row, 0).toStdString()); }

    QString Cell(int row, int column) const { return list->model()->index(row, column).data().toString(); }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts.append(Cell(row, column));
        return texts;
    }

    QString Ticks() const
    {
        QString ticks;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            ticks += list->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? '1' : '0';
        return ticks;
    }

    void ClickHeader(int column)
    {
        QHeaderView* header = list->horizontalHeader();
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }

    // The column and direction the header shows the rows sorted by.
    std::pair<int, Qt::SortOrder> Indicator() const
    {
        return {list->horizontalHeader()->sortIndicatorSection(), list->horizontalHeader()->sortIndicatorOrder()};
    }

    // The messages posted to the frame since the last call.
    std::vector<Posted> TakePosted()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(frame.posted, {});
    }

    TempDir dir;
    CSongList songs;
    SongGroupList groups;
    FrameStub frame;
    CTarvo_DetailWnd* pane = nullptr;
    QTableView* list = nullptr;
};

// Types text a character at a time, as the keyboard or an input method
// gives it; QTest::keyClicks takes Latin-1 only.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Four songs for the filter: a full-width title, and an artist in half-width
// katakana.
void WriteFilterSongs(PaneSetup& setup)
{
    setup.Write("a.mp3", mp3::Song("Yesterday", "The Beatles", "Help!", "Rock"));
    setup.Write("b.mp3", mp3::Song("Let It Be", "The Beatles", "Let It Be", "Rock"));
    setup.Write("c.mp3", mp3::Song("Ｂｅａｔ It", "Michael Jackson", "Thriller", "Pop"));
    setup.Write("d.mp3", mp3::Song("無伴奏の歌", "ﾊﾞｯﾊ", "Cello", "Classical"));
    setup.Search();
    setup.ListAll();
    setup.Show();
}


QStringList Reversed(QStringList texts)
{
    std::reverse(texts.begin(), texts.end());
    return texts;
}

} // namespace

class SongPaneTest : public QObject {
    Q_OBJECT
private slots:
    void ListHasItsColumnsAndDrawsJapanese();
    void CellsShowTheSongsFacts();
    void ControlCharactersShowAsBlanksAndCutNothing();
    void NameFallsBackToFileNameAndSortsByIt();
    void TextOrderIsCodePointOrder();
    void ReadingsOrderTheirTexts();
    void FillAppendsPresentSongsAndClearEmpties();
    void PresetMarksShowTickedAndPostNothing();
    void ClickingCheckBoxMarksAndPosts();
    void ColumnDirectionsSurviveFill();
    void NameClickAfterFillSortsDescending();
    void NumericColumnsSortByNumber_data();
    void NumericColumnsSortByNumber();
    void LongPathsCompareOnFirst255Bytes();
    void MenuCommands_data();
    void MenuCommands();
    void MenuNeedsRows();
    void HighlightFollowsSongThroughSort();
    void RightClickBelowRowsOpensMenuThere();
    void KeyboardWorksRowByRow();
    void CutCellsShowTheirWholeTextAsTooltip();
    void CellCutByAFewPixelsHasATooltip();
    void SortedColumnShowsItsArrow();
    void PaneWithoutFrameStillMarks();
    void FilterShowsSongsHoldingEveryWordInTheirOrder();
    void FilterHidesRowsNotMarks();
};

void SongPaneTest::ListHasItsColumnsAndDrawsJapanese()
{
    PaneSetup setup;
    QVERIFY(setup.list != nullptr);
    const QStringList titles{"名前",     "アーティスト", "アルバム",       "時間",
                             "ジャンル", "ビットレート", "サンプルレート", "ファイル名"};
    const QList<int> widths{120, 150, 200, 80, 80, 80, 80, 500};
    QAbstractItemModel* model = setup.list->model();
    QCOMPARE(model->columnCount(), 8);
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
        QCOMPARE(setup.list->horizontalHeader()->sectionSize(column), widths[column]);
        QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>()
                     & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
    }

    // Every Japanese character of the titles gets a real glyph, not the
    // missing-glyph box.
    QTextLayout layout(titles.join(QString()), setup.list->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun& run : runs) {
        for (const quint32 glyph : run.glyphIndexes())
            QVERIFY(glyph != 0);
    }
}

void SongPaneTest::CellsShowTheSongsFacts()
{
    PaneSetup setup;
    const mp3::Bytes texts = mp3::Frame23("TIT2", mp3::TextBody(0, "題名"))
        + mp3::Frame23("TPE1", mp3::TextBody(0, "歌手")) + mp3::Frame23("TALB", mp3::TextBody(0, "盤"))
        + mp3::Frame23("TCON", mp3::TextBody(0, "Rock"));
    const std::string path = setup.Write("song.mp3", mp3::Tag(3, texts, 64) + Lasting(61));
    setup.Search();
    setup.ListAll();
    QCOMPARE(setup.list->model()->rowCount(), 1);
    const QStringList expected{"題名",     "歌手",     "盤", "1:01", "Rock", "128 kbps",
                               "44100 Hz", QString::fromStdString(path)};
    for (int column = 0; column < 8; ++column)
        QCOMPARE(setup.Cell(0, column), expected[column]);
}

// A tab or line break in a tag shows as a blank, any other control
// character as U+FFFD; the text after it still shows.
void SongPaneTest::ControlCharactersShowAsBlanksAndCutNothing()
{
    PaneSetup setup;
    const mp3::Bytes texts = mp3::Frame23("TIT2", mp3::TextBody(0, "one\ttwo\nthree\r\nfour"))
        + mp3::Frame23("TPE1", mp3::TextBody(0, std::string("bell\x07" "and\x1b" "esc\x7f" "del")))
        + mp3::Frame23("TALB", mp3::TextBody(3, "line\u2028para\u2029end\u0085next"));
    setup.Write("song.mp3", mp3::Tag(3, texts, 64) + mp3::Frames(4));
    setup.Search();
    setup.ListAll();
    QCOMPARE(setup.list->model()->rowCount(), 1);
    QCOMPARE(setup.Cell(0, 0), QStringLiteral("one two three  four"));
    QCOMPARE(setup.Cell(0, 1), QStringLiteral("bell\uFFFDand\uFFFDesc\uFFFDdel"));
    QCOMPARE(setup.Cell(0, 2), QStringLiteral("line para end\uFFFDnext"));
}

void SongPaneTest::NameFallsBackToFileNameAndSortsByIt()
{
    PaneSetup setup;
    setup.Write("x1.mp3", Titled("b", mp3::Frames(4)));
    setup.Write("c.mp3", Titled("", mp3::Frames(4)));
    setup.Write("x2.mp3", Titled("d", mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    QCOMPARE(setup.Column(0), (QStringList{"b", "c", "d"}));
    QCOMPARE(setup.Indicator(), std::make_pair(0, Qt::AscendingOrder));
}

void SongPaneTest::TextOrderIsCodePointOrder()
{
    PaneSetup setup;
    int file = 0;
    for (const char* title : {"ｱ", "あ", "a", "B", "AB", "A"})
        setup.Write("f" + std::to_string(file++) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    // Byte order of UTF-8: case counts, and half-width katakana (U+FF71)
    // comes after hiragana (U+3042).
    QCOMPARE(setup.Column(0), (QStringList{"A", "AB", "B", "a", "あ", "ｱ"}));
}

// A song's reading stands in for its text in the order; the text is shown.
void SongPaneTest::ReadingsOrderTheirTexts()
{
    PaneSetup setup;
    const struct {
        const char* title;
        const char* reading; // "" for none
    } songs[] = {{"坂本龍一", "さかもとりゅういち"}, {"宇多田ヒカル", "うただひかる"}, {"Lemon", ""}, {"あいみょん", ""}};
    int file = 0;
    for (const auto& song : songs) {
        const mp3::Bytes reading = *song.reading ? mp3::Frame23("TSOT", mp3::TextBody(3, song.reading)) : "";
        setup.Write("r" + std::to_string(file++) + ".mp3",
                    mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(3, song.title)) + reading, 64) + mp3::Frames(4));
    }
    setup.Search();
    setup.ListAll();
    // Without the readings 坂本 (U+5742) would come before 宇多田 (U+5B87).
    QCOMPARE(setup.Column(0), (QStringList{"Lemon", "あいみょん", "宇多田ヒカル", "坂本龍一"}));
}

void SongPaneTest::FillAppendsPresentSongsAndClearEmpties()
{
    PaneSetup setup;
    for (const char* title : {"s0", "s1", "s2"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();

    const SongGroup group{setup.Song("s2"), nullptr, setup.Song("s0")};
    setup.pane->ShowSongs(&group);
    QCOMPARE(setup.Column(0), (QStringList{"s0", "s2"}));
    const SongGroup more{setup.Song("s1")};
    setup.pane->ShowSongs(&more);
    QCOMPARE(setup.Column(0), (QStringList{"s0", "s1", "s2"}));

    setup.pane->ClearPane();
    QCOMPARE(setup.list->model()->rowCount(), 0);
    setup.pane->ShowSongGroups(&setup.groups);
    QCOMPARE(setup.Column(0), (QStringList{"s0", "s1", "s2"}));
    QVERIFY(setup.TakePosted().empty());
}

void SongPaneTest::PresetMarksShowTickedAndPostNothing()
{
    PaneSetup setup;
    for (const char* title : {"s0", "s1", "s2"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.Song("s0")->SetMark(MARK_SELECTED, 1);
    setup.Song("s2")->SetMark(MARK_SELECTED, 1);
    setup.ListAll();
    QCOMPARE(setup.Ticks(), QString("101"));
    QVERIFY(setup.TakePosted().empty());

    // Stating the tick a row already has changes and posts nothing either.
    QVERIFY(setup.list->model()->setData(setup.list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(setup.TakePosted().empty());
}

void SongPaneTest::ClickingCheckBoxMarksAndPosts()
{
    PaneSetup setup;
    for (const char* title : {"s0", "s1"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();

    const QModelIndex index = setup.list->model()->index(1, 0);
    QStyleOptionViewItem option;
    option.initFrom(setup.list->viewport());
    option.rect = setup.list->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = setup.Cell(1, 0);
    const QPoint box
        = setup.list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, setup.list).center();
    CSongInfo* song = setup.Song("s1");

    for (const int32_t selected : {1, 0}) {
        QTest::mouseClick(setup.list->viewport(), Qt::LeftButton, {}, box);
        QCOMPARE(song->GetMark(MARK_SELECTED), selected);
        QCOMPARE(setup.Ticks(), selected ? QString("01") : QString("00"));
        const std::vector<Posted> posted = setup.TakePosted();
        QCOMPARE(posted.size(), size_t{1});
        QCOMPARE(posted[0].type, static_cast<int>(WM_APP_SONG_SELECTION));
        QCOMPARE(posted[0].selected, selected);
        QCOMPARE(posted[0].song, song);
    }
}

void SongPaneTest::ColumnDirectionsSurviveFill()
{
    // No other test clicks column 1, so the first click here is the
    // process's first on it.
    PaneSetup setup;
    setup.Write("n1.mp3", mp3::Song("n1", "c", "", ""));
    setup.Write("n2.mp3", mp3::Song("n2", "a", "", ""));
    setup.Write("n3.mp3", mp3::Song("n3", "b", "", ""));
    setup.Search();
    setup.ListAll();
    setup.Show();

    const QStringList ascending{"a", "b", "c"};
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
        setup.ClickHeader(1);
        QCOMPARE(setup.Column(1), order == Qt::AscendingOrder ? ascending : Reversed(ascending));
        QCOMPARE(setup.Indicator(), std::make_pair(1, order));
    }

    setup.ListAll();
    QCOMPARE(setup.Column(0), (QStringList{"n1", "n2", "n3"}));
    QCOMPARE(setup.Indicator(), std::make_pair(0, Qt::AscendingOrder));
    // Column 1 was left ascending, so it goes on descending.
    setup.ClickHeader(1);
    QCOMPARE(setup.Column(1), Reversed(ascending));
}

void SongPaneTest::NameClickAfterFillSortsDescending()
{
    PaneSetup setup;
    for (const char* title : {"s1", "s0", "s2"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.Show();
    // Every fill resets the name column, whatever clicks came before.
    for (int fill = 0; fill < 2; ++fill) {
        setup.ListAll();
        setup.ClickHeader(0);
        QCOMPARE(setup.Column(0), (QStringList{"s2", "s1", "s0"}));
        QCOMPARE(setup.Indicator(), std::make_pair(0, Qt::DescendingOrder));
    }
}

void SongPaneTest::NumericColumnsSortByNumber_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArrayList>("audio");
    QTest::addColumn<QStringList>("ascending");

    // Listed in neither ascending nor descending order, so each click must
    // move rows.
    const auto bytes = [](const mp3::Bytes& b) { return QByteArray::fromStdString(b); };
    QTest::newRow("time, none first, 9:59 before 1:00:00")
        << 3 << QByteArrayList{bytes(Lasting(3600)), bytes(""), bytes(Lasting(599)), bytes(Lasting(61))}
        << QStringList{"", "1:01", "9:59", "1:00:00"};
    QTest::newRow("bit rate") << 5 << QByteArrayList{bytes(Stream(9, 0)), bytes(Stream(14, 0)), bytes(Stream(5, 0))}
                              << QStringList{"64 kbps", "128 kbps", "320 kbps"};
    QTest::newRow("sample rate, not the bit rate")
        << 6 << QByteArrayList{bytes(Stream(5, 0)), bytes(Stream(9, 1)), bytes(Stream(14, 2))}
        << QStringList{"32000 Hz", "44100 Hz", "48000 Hz"};
}

void SongPaneTest::NumericColumnsSortByNumber()
{
    QFETCH(int, column);
    QFETCH(QByteArrayList, audio);
    QFETCH(QStringList, ascending);

    PaneSetup setup;
    for (qsizetype i = 0; i < audio.size(); ++i)
        setup.Write("s" + std::to_string(i) + ".mp3", Titled("s" + std::to_string(i), audio[i].toStdString()));
    setup.Search();
    setup.ListAll();
    setup.Show();

    // The column's direction is the process's: two clicks visit both, in
    // whichever order it stands.
    for (int click = 0; click < 2; ++click) {
        setup.ClickHeader(column);
        const auto [section, order] = setup.Indicator();
        QCOMPARE(section, column);
        QCOMPARE(setup.Column(column), order == Qt::AscendingOrder ? ascending : Reversed(ascending));
    }
}

void SongPaneTest::LongPathsCompareOnFirst255Bytes()
{
    PaneSetup setup;
    const std::string folder(250, 'd');
    // Names sort "n1" (path .../b.mp3) before "n2" (.../a.mp3); the paths
    // differ only after their first 255 bytes.
    const std::string pathB = setup.Write(folder + "/b.mp3", Titled("n1", mp3::Frames(4)));
    const std::string pathA = setup.Write(folder + "/a.mp3", Titled("n2", mp3::Frames(4)));
    QVERIFY(pathA.compare(0, 256, pathB, 0, 256) == 0);
    setup.Write("z.mp3", Titled("n0", mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();

    // Equal keys keep their order, whichever the direction.
    for (int click = 0; click < 2; ++click) {
        setup.ClickHeader(7);
        const QStringList expected = setup.Indicator().second == Qt::AscendingOrder
                                         ? QStringList{"n1", "n2", "n0"}
                                         : QStringList{"n0", "n1", "n2"};
        QCOMPARE(setup.Column(0), expected);
    }
}

void SongPaneTest::MenuCommands_data()
{
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QList<int>>("highlighted");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("postedRows");

    QTest::newRow("select, one of three already ticked") << "00100" << QList<int>{1, 2, 3} << 32776 << "01110"
                                                          << QList<int>{1, 3};
    QTest::newRow("select with nothing highlighted") << "00100" << QList<int>{} << 32776 << "00100" << QList<int>{};
    QTest::newRow("select all") << "01010" << QList<int>{4} << 32780 << "11111" << QList<int>{0, 2, 4};
    QTest::newRow("deselect") << "11011" << QList<int>{0, 2, 3} << 32777 << "01001" << QList<int>{0, 3};
    QTest::newRow("deselect all") << "10100" << QList<int>{} << 32783 << "00000" << QList<int>{0, 2};
    QTest::newRow("deselect all, nothing ticked") << "00000" << QList<int>{1} << 32783 << "00000" << QList<int>{};
}

void SongPaneTest::MenuCommands()
{
    QFETCH(QString, marks);
    QFETCH(QList<int>, highlighted);
    QFETCH(int, command);
    QFETCH(QString, after);
    QFETCH(QList<int>, postedRows);

    PaneSetup setup;
    for (qsizetype i = 0; i < marks.size(); ++i)
        setup.Write("s" + std::to_string(i) + ".mp3", Titled("s" + std::to_string(i), mp3::Frames(4)));
    setup.Search();
    for (qsizetype i = 0; i < marks.size(); ++i)
        setup.Song("s" + std::to_string(i))->SetMark(MARK_SELECTED, marks[i] == '1' ? 1 : 0);
    setup.ListAll();
    // Highlighted in reverse, so the commands must put the rows in order.
    for (auto row = highlighted.rbegin(); row != highlighted.rend(); ++row)
        setup.list->selectionModel()->select(setup.list->model()->index(*row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);

    const QSignalSpy repaints(setup.list->model(), &QAbstractItemModel::dataChanged);
    std::unique_ptr<QMenu> menu = setup.pane->BuildContextMenu();
    QVERIFY(menu != nullptr);
    QAction* action = nullptr;
    for (QAction* candidate : menu->actions()) {
        if (candidate->property("controlId").toInt() == command)
            action = candidate;
    }
    QVERIFY(action != nullptr);
    action->trigger();

    QCOMPARE(setup.Ticks(), after);
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(setup.SongAt(static_cast<int>(i))->GetMark(MARK_SELECTED), after[i] == '1' ? 1 : 0);
    const std::vector<Posted> posted = setup.TakePosted();
    QCOMPARE(posted.size(), static_cast<size_t>(postedRows.size()));
    // One message for the whole command, so labels and totals change once.
    QCOMPARE(setup.frame.batches, postedRows.isEmpty() ? 0 : 1);
    const int32_t flag = command == 32776 || command == 32780 ? 1 : 0;
    for (size_t i = 0; i < posted.size(); ++i) {
        QCOMPARE(posted[i].type, static_cast<int>(WM_APP_SONG_SELECTION));
        QCOMPARE(posted[i].selected, flag);
        QCOMPARE(posted[i].song, setup.SongAt(postedRows[i]));
    }
    // One redraw request spans every changed row, however many there are.
    QCOMPARE(repaints.size(), postedRows.isEmpty() ? 0 : 1);
    if (!postedRows.isEmpty()) {
        QCOMPARE(repaints[0][0].toModelIndex().row(), postedRows.first());
        QCOMPARE(repaints[0][1].toModelIndex().row(), postedRows.last());
    }
}

void SongPaneTest::MenuNeedsRows()
{
    PaneSetup setup;
    setup.Write("s0.mp3", Titled("s0", mp3::Frames(4)));
    setup.Search();
    QVERIFY(setup.pane->BuildContextMenu() == nullptr);

    setup.ListAll();
    const std::unique_ptr<QMenu> menu = setup.pane->BuildContextMenu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->property("controlId").toInt(), 135);
    QCOMPARE(menu->title(), QString("選択"));
    QStringList texts;
    QList<int> ids;
    for (QAction* action : menu->actions()) {
        texts.append(action->isSeparator() ? QString("-") : action->text());
        ids.append(action->property("controlId").toInt());
    }
    QCOMPARE(texts, (QStringList{"選択", "すべて選択", "-", "選択を解除", "すべて選択を解除"}));
    QCOMPARE(ids, (QList<int>{32776, 32780, 0, 32777, 32783}));

    setup.pane->ClearPane();
    QVERIFY(setup.pane->BuildContextMenu() == nullptr);
}

void SongPaneTest::HighlightFollowsSongThroughSort()
{
    PaneSetup setup;
    for (const char* title : {"s0", "s1", "s2"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();
    setup.list->selectionModel()->select(setup.list->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The first click on the name column after a fill turns s0 to the last row.
    setup.ClickHeader(0);
    QCOMPARE(setup.Column(0), (QStringList{"s2", "s1", "s0"}));
    setup.pane->OnSongSelect();
    QCOMPARE(setup.Ticks(), QString("001"));
    QCOMPARE(setup.Song("s0")->GetMark(MARK_SELECTED), 1);
}

void SongPaneTest::RightClickBelowRowsOpensMenuThere()
{
    PaneSetup setup;
    setup.Write("s0.mp3", Titled("s0", mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();

    QWidget* viewport = setup.list->viewport();
    const QPoint below(20, setup.list->visualRect(setup.list->model()->index(0, 0)).bottom() + 40);
    QVERIFY(!setup.list->indexAt(below).isValid());
    int menuId = 0;
    QPoint menuAt;
    QTimer::singleShot(0, &setup.frame, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuId = menu->property("controlId").toInt();
            menuAt = menu->pos();
            // Chosen like a user would: the command reaches the pane.
            for (QAction* action : menu->actions()) {
                if (action->property("controlId").toInt() == 32780)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &event);

    QCOMPARE(menuId, 135);
    QCOMPARE(menuAt, viewport->mapToGlobal(below));
    QCOMPARE(setup.Ticks(), QString("1"));
    QCOMPARE(setup.TakePosted().size(), size_t{1});
}

// Space ticks from any column, the highlighted rows together; Tab leaves
// the list; Shift+F10 opens the menu.
void SongPaneTest::KeyboardWorksRowByRow()
{
    PaneSetup setup;
    auto* after = new QLineEdit(&setup.frame); // what Tab reaches next
    setup.frame.layout()->addWidget(after);
    for (const char* title : {"s0", "s1", "s2"})
        setup.Write(std::string(title) + ".mp3", Titled(title, mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();
    setup.frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&setup.frame));
    setup.list->setFocus();
    QAbstractItemModel* model = setup.list->model();

    setup.list->setCurrentIndex(model->index(1, 3)); // the artist column
    QTest::keyClick(setup.list, Qt::Key_Space);
    QCOMPARE(setup.Ticks(), QString("010"));
    QTest::keyClick(setup.list, Qt::Key_Right); // another cell of the same row
    QTest::keyClick(setup.list, Qt::Key_Space);
    QCOMPARE(setup.Ticks(), QString("000"));

    setup.list->selectionModel()->select(model->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(setup.list, Qt::Key_Space);
    QCOMPARE(setup.Ticks(), QString("110"));
    QTest::keyClick(setup.list, Qt::Key_Space);
    QCOMPARE(setup.Ticks(), QString("000"));
    QCOMPARE(setup.TakePosted().size(), size_t{6});

    QVERIFY(setup.list->hasFocus());
    QTest::keyClick(setup.list, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    QCOMPARE(setup.list->currentIndex().row(), 1);

    int menuId = 0;
    QTimer::singleShot(0, &setup.frame, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuId = menu->property("controlId").toInt();
            menu->close();
        }
    });
    QTest::keyClick(setup.list, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(menuId, 135);
}

void SongPaneTest::CutCellsShowTheirWholeTextAsTooltip()
{
    PaneSetup setup;
    const QString title = QString::fromUtf8("とても長い曲名のとても長い曲名のとても長い曲名");
    setup.Write("long.mp3", Titled(title.toStdString(), mp3::Frames(4)));
    setup.Search();
    setup.ListAll();
    setup.Show();
    QHeaderView* header = setup.list->horizontalHeader();
    header->resizeSection(0, 80);

    const auto tipAt = [&](int column) {
        QToolTip::hideText();
        const QRect cell = setup.list->visualRect(setup.list->model()->index(0, column));
        QHelpEvent event(QEvent::ToolTip, cell.center(), setup.list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(setup.list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(5), QString());   // "128 kbps" shows whole: no tooltip
    QCOMPARE(tipAt(0), title);       // cut: the whole title
}

// Whether a cell has a tooltip follows whether the style draws its text
// cut, also at the widths where only the style's text margins cut it: a
// cell drawn cut differs from the same width of the cell drawn wide.
void SongPaneTest::CellCutByAFewPixelsHasATooltip()
{
    PaneSetup setup;
    const QString artist = QStringLiteral("The Velvet Underground");
    setup.Write("s.mp3", mp3::Song("Sunday Morning", artist.toStdString(), "", ""));
    setup.Search();
    setup.ListAll();
    setup.Show();
    setup.list->setCurrentIndex({});
    setup.list->clearSelection();
    QHeaderView* header = setup.list->horizontalHeader();
    const QModelIndex cell = setup.list->model()->index(0, 1);
    const auto drawn = [&](int width) {
        header->resizeSection(1, width);
        QCoreApplication::processEvents();
        return setup.list->viewport()->grab(setup.list->visualRect(cell)).toImage();
    };
    const auto tip = [&] {
        // The last width's tooltip goes at once, not after hideText's delay.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->inherits("QTipLabel"))
                window->hide();
        }
        const QPoint centre = setup.list->visualRect(cell).center();
        QHelpEvent event(QEvent::ToolTip, centre, setup.list->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(setup.list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };

    const QImage wide = drawn(600);
    const int advance = setup.list->fontMetrics().horizontalAdvance(artist);
    int cut = 0;
    int whole = 0;
    for (int width = advance - 2; width <= advance + 30; ++width) {
        const QImage image = drawn(width);
        const bool isCut = image != wide.copy(0, 0, image.width(), image.height());
        const QString shown = tip();
        QVERIFY2(shown == (isCut ? artist : QString()),
                 qPrintable(QStringLiteral("width %1: drawn %2, tooltip \"%3\"")
                                .arg(width)
                                .arg(isCut ? QStringLiteral("cut") : QStringLiteral("whole"), shown)));
        ++(isCut ? cut : whole);
    }
    QVERIFY(cut > 2);
    QVERIFY(whole > 0);
}

// The column the rows are sorted by carries the style's arrow, and only it.
void SongPaneTest::SortedColumnShowsItsArrow()
{
    PaneSetup setup;
    setup.Write("a.mp3", Titled("a", Lasting(20)));
    setup.Write("b.mp3", Titled("b", Lasting(10)));
    setup.Search();
    setup.ListAll();
    setup.Show();
    QHeaderView* header = setup.list->horizontalHeader();
    // What the header draws over a column with the arrow shown, and without.
    const auto arrowDrawn = [&](int column) {
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        const QImage with = header->viewport()->grab(section).toImage();
        header->setSortIndicatorShown(false);
        const QImage without = header->viewport()->grab(section).toImage();
        header->setSortIndicatorShown(true);
        return with != without;
    };

    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(setup.Indicator(), std::make_pair(0, Qt::AscendingOrder));
    QVERIFY(arrowDrawn(0));
    QVERIFY(!arrowDrawn(3));
    setup.ClickHeader(3);
    QCOMPARE(header->sortIndicatorSection(), 3);
    QVERIFY(arrowDrawn(3));
    QVERIFY(!arrowDrawn(0));
}

void SongPaneTest::PaneWithoutFrameStillMarks()
{
    TempDir dir;
    dir.Write("s0.mp3", Titled("s0", mp3::Frames(4)));
    CSongList songs;
    songs.Search(dir.Path(), nullptr);
    const SongGroup group{songs.GetFirst()};
    QSplitter splitter;
    auto* pane = new CTarvo_DetailWnd(&splitter);
    pane->ShowSongs(&group);
    // Posting to no receiver would warn.
    QTest::failOnWarning(QRegularExpression(".*"));
    pane->OnSongSelectAll();
    QCOMPARE(group[0]->GetMark(MARK_SELECTED), 1);
    QCoreApplication::sendPostedEvents();
}

// Typing narrows the rows to the songs whose name, artist or album hold
// every word, case and width not counting; the rows keep their order and the
// filter every fill; Escape empties the box and brings every row back.
void SongPaneTest::FilterShowsSongsHoldingEveryWordInTheirOrder()
{
    PaneSetup setup;
    WriteFilterSongs(setup);
    auto* filter = FindControl<QLineEdit>(&setup.frame, 4113);
    QVERIFY(filter != nullptr);
    QCOMPARE(FindControl<QLabel>(&setup.frame, 4114)->text(), QString::fromUtf8("絞り込み :"));
    // Above the list, across the pane.
    QVERIFY(filter->geometry().bottom() < setup.list->geometry().top());
    setup.ClickHeader(0); // the name column descending
    const QStringList all{"Ｂｅａｔ It", "無伴奏の歌", "Yesterday", "Let It Be"};
    QCOMPARE(setup.Column(0), all);

    const struct {
        QString typed;
        QStringList shown;
    } cases[] = {
        {"BEAT", {"Ｂｅａｔ It", "Yesterday", "Let It Be"}},
        {"beat  it", {"Ｂｅａｔ It", "Let It Be"}},           // two words, each in any field
        {"ｔｈｒｉｌｌｅｒ", {"Ｂｅａｔ It"}},                  // full-width typed
        {"バッハ　歌", {"無伴奏の歌"}},                    // half-width in the tag
        {"queen", {}},
        {"", all},
    };
    for (const auto& c : cases) {
        filter->clear();
        filter->setFocus();
        Type(filter, c.typed);
        QCOMPARE(setup.Column(0), c.shown);
    }

    QTest::keyClicks(filter, "it");
    setup.ClickHeader(0); // sorts the rows shown
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be", "Ｂｅａｔ It"}));
    // What the frame does on another tab or group: the filter stays.
    setup.ListAll();
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be", "Ｂｅａｔ It"}));
    const SongGroup group{setup.Song("Yesterday"), setup.Song("Let It Be")};
    setup.pane->ClearPane();
    setup.pane->ShowSongs(&group);
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be"}));

    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(filter->text(), QString());
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be", "Yesterday"}));
    QCOMPARE(setup.pane->TabStops(), (QList<QWidget*>{filter, setup.list}));
    QVERIFY(setup.TakePosted().empty());
}

// A hidden row keeps its song's mark, and the commands act on the rows shown:
// select all ticks only those.
void SongPaneTest::FilterHidesRowsNotMarks()
{
    PaneSetup setup;
    WriteFilterSongs(setup);
    auto* filter = FindControl<QLineEdit>(&setup.frame, 4113);
    CSongInfo* yesterday = setup.Song("Yesterday");
    CSongInfo* beatIt = setup.Song("Ｂｅａｔ It");
    CSongInfo* letItBe = setup.Song("Let It Be");
    yesterday->SetMark(MARK_SELECTED, 1);
    setup.ListAll();
    QCOMPARE(setup.Ticks(), QString("0100"));

    filter->setText("it");
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be", "Ｂｅａｔ It"}));
    QCOMPARE(setup.Ticks(), QString("00"));
    // A row's check box is its own song's, not the hidden one's in its place.
    QVERIFY(setup.list->model()->setData(setup.list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(beatIt->GetMark(MARK_SELECTED), 1);
    std::vector<Posted> posted = setup.TakePosted();
    QCOMPARE(posted.size(), size_t{1});
    QCOMPARE(posted[0].song, beatIt);

    setup.pane->OnSongSelectAll();
    QCOMPARE(setup.Ticks(), QString("11"));
    posted = setup.TakePosted();
    QCOMPARE(posted.size(), size_t{1});
    QCOMPARE(posted[0].song, letItBe);
    QCOMPARE(setup.Song("無伴奏の歌")->GetMark(MARK_SELECTED), 0);

    filter->setText("help");
    setup.pane->OnSongDeselectAll();
    QCOMPARE(yesterday->GetMark(MARK_SELECTED), 0);
    QCOMPARE(letItBe->GetMark(MARK_SELECTED), 1);
    QCOMPARE(beatIt->GetMark(MARK_SELECTED), 1);
    QCOMPARE(setup.TakePosted().size(), size_t{1});

    filter->clear();
    QCOMPARE(setup.Column(0), (QStringList{"Let It Be", "Yesterday", "無伴奏の歌", "Ｂｅａｔ It"}));
    QCOMPARE(setup.Ticks(), QString("1001"));
    QVERIFY(setup.TakePosted().empty());
}

QTEST_MAIN(SongPaneTest)
#include "SongPaneTest.moc"
