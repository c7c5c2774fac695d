// Time of a backup run again when every one of its 10,000 songs (MP3 files of
// 64 KB in F00 .. F49, by 100 artists, copied into per-artist folders) is
// present in the destination already: the run with the destination's
// catalogue against the same run without a usable one, which decides by
// today's rule alone (a copy of its source's size and time is present; with
// another time only the bytes of both can tell).
// Two states of the destination are measured:
// - times kept: each copy has its source's time, so neither run reads a byte
//   of a song, and both should take about as long;
// - times not kept, as on a file system that cannot set them: each copy has
//   another time than its source, and the catalogue records that time (as it
//   would have recorded it when making the copy). Without the catalogue the
//   run reads both files of every song; with it, none.
// Before every run the pages of the sources, the copies and the catalogue
// are dropped from the page cache, so whatever a run reads comes from disk.
// "Without a usable catalogue" is the catalogue made unopenable for that run:
// it is moved aside and an empty folder stands at its name, so the engine
// opens nothing and records nothing, as the program did before it had one.
// The files go to a fresh temporary folder, removed at exit, or to the folder
// named by MERROWBY_BENCH_DIR, which is kept; the copies are always removed.
#include "BenchSupport.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/BackupRecords.h"
#include "backup/CBackupEngine.h"
#include "backup/CopyCatalogue.h"
#include "songs/CSongInfo.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSongs = 10000;
constexpr int kArtists = 100;
// Laid out like an iPod's music folders: F00 .. F49.
constexpr int kSongsPerFolder = kSongs / 50;
constexpr size_t kSongBytes = 64 << 10;
// Rounds of both runs in turn, so that a drift of the disk over time touches
// both alike.
constexpr int kRounds = 3;

// The songs, all selected and grouped by artist, and the copies of them.
struct Collection {
    CSongList list;
    SongGroupList groups;
    std::vector<std::string> sources;
    std::vector<std::string> copies; // paths below destination
    uint64_t bytes = 0;
    std::string destination;
    bool timesMoved = false;
};

void WriteSongs(const std::filesystem::path& source)
{
    for (int index = 0; index < kSongs; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "F%02d/S%05d.mp3", index / kSongsPerFolder, index);
        const std::filesystem::path path = source / name;
        std::filesystem::create_directories(path.parent_path());
        char title[32];
        std::snprintf(title, sizeof title, "Song %05d", index);
        const std::string artist = "Artist " + std::to_string(index % kArtists);
        const mp3::Bytes bytes = PadWithNoise(mp3::Song(title, artist, "Album " + std::to_string(index / 12), "Pop", 0),
                                              kSongBytes, static_cast<uint64_t>(index) + 1);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
}

BackupRequest RequestFor(const Collection& collection)
{
    BackupRequest request;
    request.category = SONG_CATEGORY_ARTIST;
    request.songCount = kSongs;
    request.totalSize = collection.bytes;
    request.destination = collection.destination;
    return request;
}

std::string CataloguePath(const Collection& collection)
{
    return collection.destination + "/" + kCatalogueName;
}

// The first backup, untimed; false unless every song was copied and recorded.
bool BackUp(Collection& collection)
{
    std::filesystem::remove_all(collection.destination);
    std::filesystem::create_directory(collection.destination);
    CBackupEngine engine;
    std::atomic<int32_t> abort{0};
    BackupResult result;
    engine.Run(abort, RequestFor(collection), result, collection.groups);
    if (result.copied != kSongs || !result.catalogueProblem.empty()) {
        std::fprintf(stderr, "the first backup copied %d of %d songs (%s)\n", result.copied, kSongs,
                     result.catalogueProblem.c_str());
        return false;
    }
    CopyCatalogue catalogue;
    if (!catalogue.Open(collection.destination, CopyCatalogue::Access::ReadOnly))
        return false;
    for (const CopyRecord& record : catalogue.All())
        collection.copies.push_back(record.copy);
    if (collection.copies.size() != static_cast<size_t>(kSongs)) {
        std::fprintf(stderr, "the catalogue holds %zu of %d copies\n", collection.copies.size(), kSongs);
        return false;
    }
    return true;
}

// Gives every copy another time than its source's, an hour ahead, and tells
// the catalogue (that time, and the change time it gave), as if the copies
// had been made so.
bool MoveCopyTimes(Collection& collection)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(CataloguePath(collection).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* update = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "UPDATE copies SET copy_time = ?, change_time = ? WHERE path = ?", -1, &update,
                                  nullptr) == SQLITE_OK;
    struct timespec later {};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 3600;
    const struct timespec times[2] = {{0, UTIME_OMIT}, later};
    for (size_t i = 0; ok && i < collection.copies.size(); ++i) {
        const std::string& copy = collection.copies[i];
        const std::string path = collection.destination + "/" + copy;
        struct stat st {};
        ok = ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &st) == 0;
        // The path as the engine keeps it: a blob, which never equals text.
        sqlite3_bind_int64(update, 1, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
        sqlite3_bind_int64(update, 2, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
        sqlite3_bind_blob(update, 3, copy.data(), static_cast<int>(copy.size()), SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    collection.timesMoved = ok;
    return ok;
}

// Out of the page cache, after everything is written back: the next read of
// these files goes to the disk.
void DropFromCache(const std::string& root, const std::vector<std::string>& paths)
{
    for (const std::string& name : paths) {
        const int fd = ::open((root.empty() ? name : root + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

std::string AsideName(const Collection& collection)
{
    return CataloguePath(collection) + ".aside";
}

// An empty folder where the catalogue was: the engine cannot open it, and
// has nowhere to record.
bool PutCatalogueAside(const Collection& collection)
{
    const std::string path = CataloguePath(collection);
    return ::rename(path.c_str(), AsideName(collection).c_str()) == 0 && ::mkdir(path.c_str(), 0755) == 0;
}

// False when the folder did not stay as it was put, empty and in place.
bool PutCatalogueBack(const Collection& collection)
{
    const std::string path = CataloguePath(collection);
    return ::rmdir(path.c_str()) == 0 && ::rename(AsideName(collection).c_str(), path.c_str()) == 0;
}

void BM_Rerun(benchmark::State& state, Collection& collection, bool timesKept, bool catalogued)
{
    if (!timesKept && !collection.timesMoved && !MoveCopyTimes(collection)) {
        state.SkipWithError("cannot give the copies other times");
        return;
    }
    if (timesKept && collection.timesMoved) {
        state.SkipWithError("the copies' times were moved by an earlier run");
        return;
    }
    const BackupRequest request = RequestFor(collection);
    for (auto _ : state) {
        ::sync();
        DropFromCache({}, collection.sources);
        DropFromCache(collection.destination, collection.copies);
        DropFromCache({}, {CataloguePath(collection)});
        if (!catalogued && !PutCatalogueAside(collection)) {
            state.SkipWithError("cannot put the catalogue aside");
            break;
        }
        CBackupEngine engine;
        std::atomic<int32_t> abort{0};
        BackupResult result;
        const auto start = std::chrono::steady_clock::now();
        engine.Run(abort, request, result, collection.groups);
        state.SetIterationTime(SecondsSince(start));
        if (!catalogued && !PutCatalogueBack(collection)) {
            state.SkipWithError("the catalogue's folder did not stay in place");
            break;
        }
        if (result.present != kSongs || result.copied != 0 || result.failed != 0 || !result.changedCopies.empty()) {
            state.SkipWithError("not every song was found present");
            break;
        }
        if (result.catalogueProblem.empty() != catalogued) {
            state.SkipWithError(catalogued ? "the catalogue could not be used" : "the catalogue was used");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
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
    WriteSongs(source);
    Collection collection;
    collection.destination = (root / "copy").string();
    collection.list.Search(source.string(), nullptr);
    for (CSongInfo* song = collection.list.GetFirst(); song != nullptr; song = collection.list.GetNext()) {
        song->SetMark(MARK_SELECTED, 1);
        collection.sources.push_back(song->GetFilePath());
        collection.bytes += song->GetFileSize();
    }
    BuildGroups(collection.list, collection.groups, SONG_CATEGORY_ARTIST);
    if (collection.sources.size() != static_cast<size_t>(kSongs) || collection.groups.GetCount() != kArtists) {
        std::fprintf(stderr, "search found %zu songs in %d groups, expected %d in %d\n", collection.sources.size(),
                     collection.groups.GetCount(), kSongs, kArtists);
        return 1;
    }
    const bool backedUp = BackUp(collection);
    if (backedUp) {
        // Times kept first: moving them is done once, by the first run
        // without them.
        const auto setUp = [](benchmark::internal::Benchmark* bench) {
            bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        };
        for (bool timesKept : {true, false})
            for (int round = 0; round < kRounds; ++round) {
                const char* suffix = timesKept ? "TimesKept" : "TimesNotKept";
                setUp(benchmark::RegisterBenchmark((std::string("BM_Catalogued") + suffix).c_str(), BM_Rerun,
                                                   std::ref(collection), timesKept, true));
                setUp(benchmark::RegisterBenchmark((std::string("BM_Today") + suffix).c_str(), BM_Rerun,
                                                   std::ref(collection), timesKept, false));
            }
    }

    RateReporter reporter("items_per_second");
    if (backedUp)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(collection.destination);
    if (!backedUp)
        return 1;

    for (const auto& [times, said] : {std::pair{"TimesKept", "kept"}, std::pair{"TimesNotKept", "not kept"}}) {
        const std::optional<double> catalogued = reporter.Rate(std::string("BM_Catalogued") + times);
        const std::optional<double> today = reporter.Rate(std::string("BM_Today") + times);
        if (catalogued && today)
            std::printf("re-run of %d present songs, copies' times %s: with the catalogue %.0f songs/s, without "
                        "%.0f songs/s; with the catalogue it takes %.2fx the time\n",
                        kSongs, said, *catalogued, *today, *today / *catalogued);
    }
    return 0;
}
