// The window with 50,000 songs in 5,000 artist groups, drawn offscreen:
// searching through the real search box (against the core search of the same
// tree, and with the window's grouping and tree after it), listing every
// song, sorting by each column, ticking every song through all label and
// total updates, and changing the tab. Each figure includes the posted
// messages and repaints the operation causes. Ticking every song with
// 「すべて」 current is measured in the album tab (5,000 albums) against the
// genre tab (12 genres): what the ticking costs beyond the floor of the few
// groups is what the many labels cost; Space with every row highlighted
// ticks or unticks them as a range. The backup box's 「中断」 during a copy
// from a slow device (a slice of 256 KiB every 100 ms, as USB 1.1 reads) is
// timed from the click until the box has closed, against one slice's time.
// The filter box over every song, a keystroke of a word being typed at a
// time, is timed against one plain pass of memmem over the same rows' name,
// artist and album, and folding every song's texts once (what the first
// keystroke adds) against the same pass. Ends with peak memory.
#include "BenchSupport.h"
#include "FakeDriveQuery.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "app/CControlPane.h"
#include "app/CMainPanel.h"
#include "backup/ui/CBackupProgressDlg.h"
#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_DispFrame.h"
#include "browse/ui/CTarvo_KindWnd.h"
#include "search/ui/CSearchProgressDlg.h"
#include "songs/CSongList.h"
#include "songs/SongFilter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>

namespace {

constexpr int kSongs = 50000;
constexpr int kArtists = 5000;
constexpr int kAlbums = 5000;
constexpr int kGenres = 12;
constexpr int kAlbumTab = 1;
constexpr int kGenreTab = 2;

CMainPanel* g_panel = nullptr;

// Runs everything the operation posted, coalesced refreshes and paints too.
void Drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

CTarvo_DetailWnd* Songs()
{
    return g_panel->BrowseFrame()->DetailPane();
}

void BM_ListAllSongs(benchmark::State& state)
{
    const SongGroupList* groups = g_panel->BrowseFrame()->GetGroups();
    for (auto _ : state) {
        Songs()->ClearPane();
        Songs()->ShowSongGroups(groups);
        Drain();
    }
}

void BM_SortByColumn(benchmark::State& state)
{
    QHeaderView* header = FindControl<QTableView>(g_panel, 4112)->horizontalHeader();
    for (auto _ : state) {
        emit header->sectionClicked(static_cast<int>(state.range(0)));
        Drain();
    }
}

void BM_SelectAll(benchmark::State& state)
{
    for (auto _ : state) {
        Songs()->OnSongSelectAll();
        Drain();
        state.PauseTiming();
        Songs()->OnSongDeselectAll();
        Drain();
        state.ResumeTiming();
    }
}

// Every song ticked with 「すべて」 current in the given tab, the labels and
// totals redrawn; unticking them again is not timed.
void BM_SelectAllInTab(benchmark::State& state, int tab)
{
    FindControl<QTabBar>(g_panel, 4097)->setCurrentIndex(tab);
    Drain();
    if (FindControl<QTableView>(g_panel, 4112)->model()->rowCount() != kSongs)
        state.SkipWithError("the tab does not list every song");
    for (auto _ : state) {
        Songs()->OnSongSelectAll();
        Drain();
        state.PauseTiming();
        Songs()->OnSongDeselectAll();
        Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}

// Space with every row highlighted (Ctrl+A), as a range is ticked.
void BM_SpaceOnAllHighlighted(benchmark::State& state)
{
    auto* list = FindControl<QTableView>(g_panel, 4112);
    list->selectAll();
    list->setCurrentIndex(list->model()->index(0, 0));
    list->selectAll();
    for (auto _ : state) {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(list, &space);
        Drain();
    }
    list->clearSelection();
    Songs()->OnSongDeselectAll();
    Drain();
}

void BM_TabChange(benchmark::State& state)
{
    QTabBar* tabs = FindControl<QTabBar>(g_panel, 4097);
    int tab = tabs->currentIndex();
    for (auto _ : state) {
        tab = tab == 0 ? 1 : 0;
        tabs->setCurrentIndex(tab);
        Drain();
    }
}

// The search box's whole run: its worker's search, its batched count, and
// its closing once the worker has ended.
void BM_DialogSearch(benchmark::State& state, const std::string& root)
{
    for (auto _ : state) {
        CSongList songs;
        CSearchProgressDlg dialog(&songs, &root, g_panel);
        dialog.DoModal();
        Drain();
        if (songs.GetCount() != kSongs)
            state.SkipWithError("the search box lost songs");
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}

void BM_CoreSearch(benchmark::State& state, const std::string& root)
{
    for (auto _ : state) {
        CSongList songs;
        songs.Search(root, nullptr);
        if (songs.GetCount() != kSongs)
            state.SkipWithError("the search lost songs");
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}

// What the user waits for: the search box, then the groups and the tree.
void BM_WindowSearch(benchmark::State& state, const std::string& root)
{
    for (auto _ : state) {
        int32_t count = 0, selectedCount = 0;
        uint64_t size = 0, selectedSize = 0;
        g_panel->BrowseFrame()->RunSearch(0, &root, count, size, selectedCount, selectedSize);
        Drain();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}

// A user typing "album 12" into the filter box, a keystroke at a time, and
// starting again: each keystroke changes the rows shown.
constexpr std::array<const char*, 8> kKeystrokes{"a", "al", "alb", "albu", "album", "album 1", "album 12", "歌手"};

// The name (as the list shows it), artist and album of every song.
std::vector<std::array<std::string, 3>> ListedTexts()
{
    std::vector<std::array<std::string, 3>> texts;
    const SongGroupList* groups = g_panel->BrowseFrame()->GetGroups();
    for (int32_t i = 0; i < groups->GetCount(); ++i) {
        for (CSongInfo* song : *groups->GetAt(i)) {
            if (song != nullptr)
                texts.push_back({song->GetTitle().empty() ? song->GetDisplayFileName() : song->GetTitle(),
                                 song->GetArtist(), song->GetAlbum()});
        }
    }
    return texts;
}

// The first keystroke over songs never filtered before, in milliseconds.
std::optional<double> g_firstKeystrokeMs;

// The real path: the box's text changed, the typed text folded, every
// listed song checked, the rows shown changed and redrawn.
void BM_FilterKeystroke(benchmark::State& state)
{
    Songs()->ClearPane();
    Songs()->ShowSongGroups(g_panel->BrowseFrame()->GetGroups());
    Drain();
    auto* list = FindControl<QTableView>(g_panel, 4112);
    if (list->model()->rowCount() != kSongs)
        state.SkipWithError("the list does not hold every song");
    auto* filter = FindControl<QLineEdit>(g_panel, 4113);
    // The songs' texts are folded on the first keystroke, and then kept.
    const auto first = std::chrono::steady_clock::now();
    filter->setText(QString::fromUtf8(kKeystrokes.back()));
    Drain();
    if (!g_firstKeystrokeMs)
        g_firstKeystrokeMs = 1000 * SecondsSince(first);
    size_t turn = 0;
    for (auto _ : state) {
        filter->setText(QString::fromUtf8(kKeystrokes[turn++ % kKeystrokes.size()]));
        Drain();
    }
    filter->clear();
    Drain();
    state.SetItemsProcessed(state.iterations() * kSongs);
}

// The floor: each keystroke's text looked for, as typed, in each row's
// three texts, with nothing folded and nothing shown.
void BM_PlainPass(benchmark::State& state)
{
    const std::vector<std::array<std::string, 3>> texts = ListedTexts();
    size_t turn = 0;
    for (auto _ : state) {
        const std::string_view typed = kKeystrokes[turn++ % kKeystrokes.size()];
        int32_t found = 0;
        for (const auto& row : texts) {
            for (const std::string& text : row) {
                if (::memmem(text.data(), text.size(), typed.data(), typed.size()) != nullptr) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// What the first keystroke adds: every song's texts folded once.
void BM_FoldSongTexts(benchmark::State& state)
{
    const std::vector<std::array<std::string, 3>> texts = ListedTexts();
    for (auto _ : state) {
        for (const auto& row : texts)
            benchmark::DoNotOptimize(FoldSongTexts(row[0], row[1], row[2]));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

constexpr auto kSliceTime = std::chrono::milliseconds(100);
// Each 「中断」's time until the box closed, in seconds.
std::vector<double> g_abortLatencies;

// The system's files behind a slow device: every slice of a copy takes
// kSliceTime.
class SlowDevice : public PosixFileLayer {
public:
    std::atomic<int32_t> slices{0};

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        ++slices;
        std::this_thread::sleep_for(kSliceTime);
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }
};

// 「中断」 pressed once the first slice of a 4 MB song is under way; the time
// until the box has closed.
void BM_AbortSlowCopy(benchmark::State& state)
{
    TempDir source;
    source.Write("big.mp3", PadWithNoise(mp3::Song("Big", "Artist", "Album", "Rock"), 4 << 20, 1));
    CSongList songs;
    songs.Search(source.Path(), nullptr);
    BackupRequest request;
    for (CSongInfo* song = songs.GetFirst(); song != nullptr; song = songs.GetNext()) {
        song->SetMark(MARK_SELECTED, 1);
        ++request.songCount;
        request.totalSize += song->GetFileSize();
    }
    SongGroupList groups;
    BuildGroups(songs, groups, SONG_CATEGORY_ARTIST);
    for (auto _ : state) {
        TempDir destination;
        request.destination = destination.Path();
        BackupResult result;
        SlowDevice files;
        CBackupProgressDlg dialog(nullptr, &files);
        dialog.m_pRequest = &request;
        dialog.m_pResult = &result;
        dialog.m_pGroups = &groups;
        std::chrono::steady_clock::time_point pressed;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (files.slices.load() < 1 || pressed != std::chrono::steady_clock::time_point{})
                return;
            pressed = std::chrono::steady_clock::now();
            FindControl<QPushButton>(&dialog, 1)->click();
        });
        poll.start(1);
        dialog.DoModal();
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        state.SetIterationTime(latency);
        g_abortLatencies.push_back(latency);
        if (result.processed.load() != 0)
            state.SkipWithError("the song in hand was counted");
    }
}

void MakeSongs(const TempDir& dir)
{
    const mp3::Bytes audio = mp3::Frames(1);
    for (int i = 0; i < kSongs; ++i) {
        const int artist = i % kArtists;
        const std::string name = "Artist " + std::to_string(artist) + (artist % 3 == 0 ? " 歌手" : "");
        const mp3::Bytes tag = mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "曲 " + std::to_string(i)))
                                               + mp3::Frame23("TPE1", mp3::TextBody(0, name))
                                               + mp3::Frame23("TALB", mp3::TextBody(0, "Album " + std::to_string(i % kAlbums)))
                                               + mp3::Frame23("TCON", mp3::TextBody(0, "Genre " + std::to_string(i % kGenres))));
        dir.Write("F" + std::to_string(i % 50) + "/S" + std::to_string(i) + ".mp3", tag + audio);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    TempDir music;
    MakeSongs(music);
    FakeDriveQuery drives; // no device
    CMainPanel panel(drives);
    panel.resize(1200, 800);
    panel.show();
    g_panel = &panel;
    const std::string root = music.Path();
    int32_t count = 0, selectedCount = 0;
    uint64_t size = 0, selectedSize = 0;
    panel.BrowseFrame()->RunSearch(0, &root, count, size, selectedCount, selectedSize);
    panel.ControlPane()->SetSearchTotals(count, size, 0, 0);
    Drain();
    std::printf("%d songs in %d groups\n", count, panel.BrowseFrame()->GetGroups()->GetCount());

    benchmark::RegisterBenchmark("BM_DialogSearch", BM_DialogSearch, root)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark("BM_CoreSearch", BM_CoreSearch, root)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark("BM_WindowSearch", BM_WindowSearch, root)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark("BM_ListAllSongs", BM_ListAllSongs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SortByColumn", BM_SortByColumn)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SelectAll", BM_SelectAll)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TabChange", BM_TabChange)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SpaceOnAllHighlighted", BM_SpaceOnAllHighlighted)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SelectAllInTab/albums", BM_SelectAllInTab, kAlbumTab)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SelectAllInTab/genres", BM_SelectAllInTab, kGenreTab)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_FilterKeystroke", BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PlainPass", BM_PlainPass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FoldSongTexts", BM_FoldSongTexts)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AbortSlowCopy", BM_AbortSlowCopy)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    RateReporter reporter("items_per_second");

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::optional<double> dialog = reporter.Rate("BM_DialogSearch");
    const std::optional<double> core = reporter.Rate("BM_CoreSearch");
    if (dialog && core)
        std::printf("search box %.0f songs/s, core search %.0f songs/s: the box takes %.2fx the core's time\n", *dialog,
                    *core, *core / *dialog);
    const std::optional<double> albums = reporter.Rate("BM_SelectAllInTab/albums");
    const std::optional<double> genres = reporter.Rate("BM_SelectAllInTab/genres");
    if (albums && genres) {
        const double albumMs = 1000.0 * kSongs / *albums;
        const double genreMs = 1000.0 * kSongs / *genres;
        std::printf("ticking all %d songs under 「すべて」: %d albums %.1f ms, %d genres %.1f ms: %.2fx, %.1f ms more "
                    "(goal: at most 100 ms more)\n",
                    kSongs, kAlbums, albumMs, kGenres, genreMs, albumMs / genreMs, albumMs - genreMs);
    }
    const std::optional<double> keystroke = reporter.Rate("BM_FilterKeystroke");
    const std::optional<double> plain = reporter.Rate("BM_PlainPass");
    if (keystroke && plain)
        std::printf("filter box, %d songs: a keystroke %.1f ms, a plain pass over their texts %.1f ms: %.2fx\n", kSongs,
                    1000.0 * kSongs / *keystroke, 1000.0 * kSongs / *plain, *plain / *keystroke);
    if (const std::optional<double> fold = reporter.Rate("BM_FoldSongTexts"); fold && plain)
        std::printf("folding every song's texts once %.1f ms: %.2fx the plain pass\n", 1000.0 * kSongs / *fold,
                    *plain / *fold);
    if (g_firstKeystrokeMs)
        std::printf("the first keystroke, folding every song: %.1f ms\n", *g_firstKeystrokeMs);
    if (const std::optional<double> window = reporter.Rate("BM_WindowSearch"))
        std::printf("window search with groups and tree %.0f songs/s\n", *window);

    if (!g_abortLatencies.empty()) {
        std::sort(g_abortLatencies.begin(), g_abortLatencies.end());
        const double median = g_abortLatencies[g_abortLatencies.size() / 2] * 1000;
        const double slice = std::chrono::duration<double, std::milli>(kSliceTime).count();
        std::printf("「中断」 during a slow copy: the box closed %.0f ms after the click, %.2fx one slice's %.0f ms\n",
                    median, median / slice, slice);
    }

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
