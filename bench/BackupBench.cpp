// Bytes per second of the backup engine copying a selection of 400 MB
// (100 MP3 files of 4 MB by 10 artists, into per-artist folders), set
// against the system cp copying the same files in one process, with and
// without a sync after it. The engine makes every copy durable (fsync) before
// it gets its name, so cp followed by sync is the like-for-like measure; plain
// cp leaves its data in the page cache and is shown for reference.
// The source files stay in the page cache, so every run reads them from
// memory. Each run copies into a fresh empty folder and starts after a sync,
// so write-back left over from the run before does not count against it.
// The engine also runs with verify, where every copy is read back from the
// disk and compared with the checksum of its source; the cost of that is
// shown as a ratio to the engine without it.
// The files go to a fresh temporary folder, removed at exit, or to the folder
// named by MERROWBY_BENCH_DIR, which is kept; the copies are always removed.
#include "Mp3Builder.h"
#include "BenchSupport.h"
#include "TempDir.h"
#include "backup/BackupRecords.h"
#include "backup/CBackupEngine.h"
#include "songs/CSongInfo.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSongs = 100;
constexpr int kArtists = 10;
// Laid out like an iPod's music folders: F00 .. F09.
constexpr int kSongsPerFolder = 10;
constexpr size_t kSongBytes = 4 << 20;
// Rounds of engine, cp, cp + sync, run in turn so that a drift of the disk
// over time touches all three alike.
constexpr int kRounds = 5;

constexpr const char* kWords[] = {"Morning", "River", "Silver", "Echo", "Harbour", "Lantern", "Northern",
                                  "Velvet", "Paper", "Signal", "Winter", "Garden", "Static"};

const char* Word(int index)
{
    return kWords[static_cast<size_t>(index) % std::size(kWords)];
}

// A tag, then frames of noise up to about kSongBytes.
mp3::Bytes SongBytes(int index)
{
    char title[32];
    std::snprintf(title, sizeof title, "%s %s %03d", Word(index), Word(index / 13), index);
    const int artist = index % kArtists;
    const std::string artistName = std::string(Word(artist)) + " " + Word(artist / 13 + 3) + " " + std::to_string(artist);
    return PadWithNoise(mp3::Song(title, artistName, Word(index / kArtists), "Pop", 0), kSongBytes,
                        static_cast<uint64_t>(index) + 1);
}

void WriteFiles(const std::filesystem::path& source)
{
    for (int index = 0; index < kSongs; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "F%02d/S%03d.mp3", index / kSongsPerFolder, index);
        const std::filesystem::path path = source / name;
        std::filesystem::create_directories(path.parent_path());
        const mp3::Bytes bytes = SongBytes(index);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
}

// The searched songs, all selected and grouped by artist, as the window hands
// them to the backup.
struct Selection {
    CSongList list;
    SongGroupList groups;
    std::vector<std::string> paths;
    uint64_t bytes = 0;
    std::string destination;
};

void Select(Selection& selection, const std::string& source)
{
    selection.list.Search(source, nullptr);
    for (CSongInfo* song = selection.list.GetFirst(); song != nullptr; song = selection.list.GetNext()) {
        song->SetMark(MARK_SELECTED, 1);
        selection.paths.push_back(song->GetFilePath());
        selection.bytes += song->GetFileSize();
    }
    BuildGroups(selection.list, selection.groups, SONG_CATEGORY_ARTIST);
}

// Empty, with nothing of the run before still to be written back.
void FreshFolder(const std::string& path)
{
    std::filesystem::remove_all(path);
    std::filesystem::create_directory(path);
    ::sync();
}

void BM_Engine(benchmark::State& state, const Selection& selection, bool verify)
{
    BackupRequest request;
    request.verify = verify ? 1 : 0;
    request.category = SONG_CATEGORY_ARTIST;
    request.songCount = kSongs;
    request.totalSize = selection.bytes;
    request.destination = selection.destination;
    for (auto _ : state) {
        FreshFolder(selection.destination);
        CBackupEngine engine;
        std::atomic<int32_t> abort{0};
        BackupResult result;
        const auto start = std::chrono::steady_clock::now();
        engine.Run(abort, request, result, selection.groups);
        state.SetIterationTime(SecondsSince(start));
        if (result.copied != kSongs || result.verified != (verify ? kSongs : 0)) {
            state.SkipWithError("the engine did not copy every song");
            break;
        }
    }
    std::filesystem::remove_all(selection.destination);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(selection.bytes));
}

// One cp over all files into one folder, and with sync the wait until all of
// it is on the disk.
void BM_Cp(benchmark::State& state, const Selection& selection, bool sync)
{
    std::vector<char*> argv;
    char program[] = "cp";
    char preserve[] = "--preserve=mode,timestamps";
    char target[] = "-t";
    std::string destination = selection.destination;
    argv.insert(argv.end(), {program, preserve, target, destination.data()});
    std::vector<std::string> paths = selection.paths;
    for (std::string& path : paths)
        argv.push_back(path.data());
    argv.push_back(nullptr);

    for (auto _ : state) {
        FreshFolder(selection.destination);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 0;
        const bool ran = ::posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) == 0
            && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (sync)
            ::sync();
        state.SetIterationTime(SecondsSince(start));
        if (!ran) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    std::filesystem::remove_all(selection.destination);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(selection.bytes));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::optional<TempDir> temp;
    const std::filesystem::path root = BenchRoot(temp);

    const std::filesystem::path source = root / "source";
    WriteFiles(source);
    Selection selection;
    selection.destination = (root / "copy").string();
    Select(selection, source.string());
    if (selection.paths.size() != static_cast<size_t>(kSongs) || selection.groups.GetCount() != kArtists) {
        std::fprintf(stderr, "search found %zu songs in %d groups, expected %d in %d\n", selection.paths.size(),
                     selection.groups.GetCount(), kSongs, kArtists);
        return 1;
    }

    // One pass per registration: a pass takes seconds, and the rounds give
    // the repeats. Wall-clock time, since cp and the disk work outside this
    // process's CPU time.
    const auto setUp = [](benchmark::internal::Benchmark* bench) {
        bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (int round = 0; round < kRounds; ++round) {
        setUp(benchmark::RegisterBenchmark("BM_Engine", BM_Engine, std::cref(selection), false));
        setUp(benchmark::RegisterBenchmark("BM_EngineVerify", BM_Engine, std::cref(selection), true));
        setUp(benchmark::RegisterBenchmark("BM_Cp", BM_Cp, std::cref(selection), false));
        setUp(benchmark::RegisterBenchmark("BM_CpSync", BM_Cp, std::cref(selection), true));
    }

    RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::optional<double> engine = reporter.Rate("BM_Engine");
    const std::optional<double> cp = reporter.Rate("BM_Cp");
    const std::optional<double> cpSync = reporter.Rate("BM_CpSync");
    const std::optional<double> verified = reporter.Rate("BM_EngineVerify");
    // The like-for-like comparison first: there both copies are on the disk.
    // MB are 10^6 bytes.
    if (engine && cpSync)
        std::printf("engine %.0f MB/s, cp + sync %.0f MB/s, ratio %.2f\n", *engine / 1e6, *cpSync / 1e6,
                    *engine / *cpSync);
    if (engine && cp)
        std::printf("engine %.0f MB/s, cp without sync %.0f MB/s, ratio %.2f\n", *engine / 1e6, *cp / 1e6,
                    *engine / *cp);
    if (engine && verified)
        std::printf("engine with verify %.0f MB/s, ratio %.2f to the engine without it\n", *verified / 1e6,
                    *verified / *engine);
    if (verified && cpSync)
        std::printf("engine with verify, ratio %.2f to cp + sync\n", *verified / *cpSync);
    return 0;
}
