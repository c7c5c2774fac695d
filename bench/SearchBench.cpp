// The folder search of 10,000 MP3 files of 48 KB, each figure beside its
// floor in one run:
//  - warm (the tree in the page cache): against a bare loop that walks the
//    tree and opens, reads 4 KiB of and closes each file, one at a time;
//  - cold (every file evicted with posix_fadvise(DONTNEED) before each run,
//    as on a freshly plugged iPod): against the same loop with the reads
//    spread over 16 threads, and beside the search reading one file at a time.
#include "BenchSupport.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "songs/CSongList.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Together with kFilesPerFolder this fixes the 10,000 songs that both benchmarks check for and
// divide their rates by, so a change here carries through to the checks and the rates.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileSize = 48 * 1024;
// The label BM_FloorCold16 and the ratio lines in main spell this number out, so they have to
// change with it.
constexpr int kFloorThreads = 16;

// Returns the path of every file written, which the cold runs later use as their eviction list. In
// a folder kept from an earlier run the same names are truncated and rewritten, so the count stays
// the same.
std::vector<std::string> MakeTree(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::filesystem::path dir = root / ("F" + std::to_string(folder));
        std::filesystem::create_directories(dir);
        for (int track = 0; track < kFilesPerFolder; ++track) {
            const int index = folder * kFilesPerFolder + track;
            mp3::Bytes song = mp3::Song("Song " + std::to_string(index), "Artist " + std::to_string(folder), "Album",
                                        "Pop", 4);
            // The division rounds down to whole frames, so the size aims at 48 KiB without passing
            // it. The song made so far must be smaller than kFileSize, because the subtraction is
            // unsigned and would wrap.
            song += mp3::Frames(static_cast<int>((kFileSize - song.size()) / mp3::FrameLength()));
            const std::string path = (dir / (std::to_string(index) + ".mp3")).string();
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(song.data(), static_cast<std::streamsize>(song.size()));
            if (!out)
                throw std::runtime_error("cannot write " + path);
            files.push_back(path);
        }
    }
    return files;
}

// The floor's walk: every ".mp3" below folder, depth first.
void Walk(const std::string& folder, std::vector<std::string>& out)
{
    // A folder that cannot be opened is passed over silently here; FloorLoop notices it by the
    // file count.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without the test for "." and ".." the recursion would re-enter the same folder or climb
        // out of the tree. The length test below keeps size() - 4 from wrapping: "7.mp3" has 5
        // characters and is compared from position 1.
        if (entry->d_type == DT_DIR) {
            if (name != "." && name != "..")
                Walk(folder + "/" + name, out);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0) {
            out.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
}

// One read of at most 4 KiB. An empty file counts as a failure, like one that cannot be opened.
bool ReadHead(const std::string& path)
{
    char buffer[4096];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
    if (fd >= 0)
        ::close(fd);
    return got > 0;
}

// Walks, then reads each file's head with the given number of threads.
bool FloorLoop(const std::string& root, int threads)
{
    std::vector<std::string> files;
    Walk(root, files);
    // Shared by all workers: each next++ hands out an index once, so no file is read twice. Every
    // worker stops at its first index past the end, so 16 threads over 10,000 files leave it at
    // 10,016.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++)
            if (!ReadHead(files[i]))
                failed = true;
    };
    // A single reader runs on the calling thread, which keeps the cost of starting a thread out of
    // the warm floor.
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(work);
        // The workers hold references to files, next and failed, so they must all end before this
        // function returns and before failed is read.
        for (std::thread& t : pool)
            t.join();
    }
    return !failed && files.size() == static_cast<size_t>(kFolders * kFilesPerFolder);
}

// A null evict means a warm run. Otherwise the listed files are dropped before each iteration with
// the clock stopped, so the eviction is not counted.
void BM_Search(benchmark::State& state, const std::string& root, const std::vector<std::string>* evict, int inFlight)
{
    for (auto _ : state) {
        if (evict != nullptr) {
            state.PauseTiming();
            DropFromPageCache(*evict);
            state.ResumeTiming();
        }
        // A new list for each iteration, so the count below belongs to this search alone. Its
        // destruction at the end of the loop body falls within the measured time.
        CSongList list;
        list.SetReadsInFlight(inFlight);
        list.Search(root, nullptr);
        if (list.GetCount() != kFolders * kFilesPerFolder)
            state.SkipWithError("the search lost songs");
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void BM_Floor(benchmark::State& state, const std::string& root, const std::vector<std::string>* evict, int threads)
{
    for (auto _ : state) {
        if (evict != nullptr) {
            state.PauseTiming();
            DropFromPageCache(*evict);
            state.ResumeTiming();
        }
        if (!FloorLoop(root, threads))
            state.SkipWithError("the floor loop failed");
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Declared ahead of everything that uses the tree, so a temporary folder held here lasts until
    // main returns.
    std::optional<TempDir> temp;
    const std::filesystem::path base = BenchRoot(temp);
    const std::string root = (base / "search").string();
    const std::vector<std::string> files = MakeTree(root);
    FloorLoop(root, 1); // untimed: every benchmark starts from the same caches

    const auto add = [](const char* name, auto function, auto... args) {
        // Real time, because reads on other threads and waits for the disk would not show in the
        // main thread's CPU time.
        benchmark::RegisterBenchmark(name, function, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    // The warm pair is registered first, and so by default runs before any eviction has emptied
    // the cache.
    add("BM_SearchWarm", BM_Search, root, nullptr, kReadsInFlight);
    add("BM_FloorWarm", BM_Floor, root, nullptr, 1);
    // The benchmark keeps only the pointer, so files must stay alive and unchanged until the runs
    // are over.
    add("BM_SearchCold", BM_Search, root, &files, kReadsInFlight);
    add("BM_SearchColdOneAtATime", BM_Search, root, &files, 1);
    add("BM_FloorCold16", BM_Floor, root, &files, kFloorThreads);

    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ratio = [&](const char* name, const char* floor) {
        // Ratio compares rates, so its inverse compares times: at half the floor's rate, 0.5, this
        // prints 2.00x. Nothing is printed when there is no ratio.
        if (const std::optional<double> r = reporter.Ratio(name, floor))
            std::printf("%s takes %.2fx the time of %s\n", name, 1 / *r, floor);
    };
    ratio("BM_SearchWarm", "BM_FloorWarm");
    ratio("BM_SearchCold", "BM_FloorCold16");
    // Set against the same 16-thread floor as the line above, so the two cold figures can be
    // compared directly.
    ratio("BM_SearchColdOneAtATime", "BM_FloorCold16");
    return 0;
}
