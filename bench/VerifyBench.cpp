// Bytes per second of merrowby-cli verify over a destination of 1,000 copies
// (about 300 MB, made once by a real backup), set against xxhsum -H3 (the same
// XXH3-64) over the same copy files. Before every run the copies' cached
// pages are dropped, so both read them from the disk; verify drops them
// itself too, and must keep at least 0.9 of xxhsum's rate.
// The files go to a fresh temporary folder, removed at exit, or to the folder
// named by MERROWBY_BENCH_DIR, which is kept.
#include "BenchSupport.h"
#include "Mp3Builder.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSongs = 1000;
constexpr size_t kSongBytes = 300 << 10;
// Rounds of verify and xxhsum in turn, so a drift of the disk touches both alike.
constexpr int kRounds = 5;

// A tag, then noise no file system can compress, up to kSongBytes.
mp3::Bytes SongBytes(int index)
{
    mp3::Bytes bytes = mp3::Song("Song " + std::to_string(index), "Band " + std::to_string(index % 20), "Album",
                                 "Pop", 1);
    std::mt19937_64 noise(static_cast<uint64_t>(index) + 1);
    while (bytes.size() < kSongBytes) {
        const uint64_t value = noise();
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

void WriteSongs(const std::filesystem::path& source)
{
    for (int index = 0; index < kSongs; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "F%02d/S%04d.mp3", index % 20, index);
        const std::filesystem::path path = source / name;
        std::filesystem::create_directories(path.parent_path());
        const mp3::Bytes bytes = SongBytes(index);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// Runs the program with args, its output dropped; true when it exits 0.
bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ran = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

// The copies a backup made: every regular file below destination but the catalogue.
std::vector<std::string> Copies(const std::string& destination, uint64_t& bytes)
{
    std::vector<std::string> copies;
    bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".merrowby-")) {
            copies.push_back(entry.path().string());
            bytes += entry.file_size();
        }
    return copies;
}

void BM_Timed(benchmark::State& state, const std::vector<std::string>& copies, uint64_t bytes,
              const std::vector<std::string>& command)
{
    for (auto _ : state) {
        DropFromPageCache(copies);
        const auto start = std::chrono::steady_clock::now();
        const bool ran = Run(command);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ran) {
            state.SkipWithError((command[0] + " failed").c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::optional<TempDir> temp;
    const std::filesystem::path root = BenchRoot(temp);
    const std::string source = (root / "source").string();
    const std::string destination = (root / "copies").string();
    std::filesystem::remove_all(destination);
    std::filesystem::create_directories(destination);
    WriteSongs(source);
    if (!Run({MERROWBY_CLI, "backup", source, destination})) {
        std::fprintf(stderr, "the backup into %s failed\n", destination.c_str());
        return 1;
    }
    uint64_t bytes = 0;
    const std::vector<std::string> copies = Copies(destination, bytes);
    if (copies.size() != static_cast<size_t>(kSongs)) {
        std::fprintf(stderr, "the backup made %zu copies, expected %d\n", copies.size(), kSongs);
        return 1;
    }
    ::sync();

    std::vector<std::string> xxhsum{"xxhsum", "-H3"};
    xxhsum.insert(xxhsum.end(), copies.begin(), copies.end());
    const std::vector<std::string> verify{MERROWBY_CLI, "verify", destination};
    // Wall-clock time: both work in another process and wait on the disk.
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [name, command] : {std::pair{"BM_Verify", std::cref(verify)}, std::pair{"BM_Xxhsum", std::cref(xxhsum)}})
            benchmark::RegisterBenchmark(name, BM_Timed, std::cref(copies), bytes, command)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }

    RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(destination);

    const std::optional<double> verified = reporter.Rate("BM_Verify");
    const std::optional<double> summed = reporter.Rate("BM_Xxhsum");
    // MB are 10^6 bytes.
    if (verified && summed)
        std::printf("verify %.0f MB/s, xxhsum -H3 %.0f MB/s, ratio %.2f (at least 0.90)\n", *verified / 1e6,
                    *summed / 1e6, *verified / *summed);
    return 0;
}
