// Time of a search of an iPod tree of 10,000 songs (small tagged MP3 files in
// iPod_Control/Music/F00 .. F49) with its database (every song in it, rated
// and counted, and 20 playlists of 500 songs, written by libgpod through the
// tests' make_ipod helper), and with a database of the same songs in 10,000
// playlists of 20 songs each, against the same search with the database
// moved aside, so the folder holds an iPod without one. Warm: the files come from
// the page cache, where the database's share of the time is largest; cold:
// every song file and the database evicted from it before each run
// (posix_fadvise(DONTNEED)), as on an iPod just plugged in.
#include "BenchSupport.h"
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "songs/CSongList.h"

#include <benchmark/benchmark.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSongs = 10000;
constexpr int kSongsPerFolder = kSongs / 50;
// The playlists of the two databases: few and long, as most users keep,
// and many and short, where the playlists' share of the reading is largest.
struct PlaylistShape {
    int playlists;
    int songs;
};
constexpr PlaylistShape kFew{20, 500};
constexpr PlaylistShape kMany{10000, 20};

std::string SongPath(int index)
{
    char name[64];
    std::snprintf(name, sizeof name, "iPod_Control/Music/F%02d/S%05d.mp3", index / kSongsPerFolder, index);
    return name;
}

void MakeIPod(const std::string& root, PlaylistShape shape, bool withFiles)
{
    std::vector<ipod::Track> tracks;
    for (int i = 0; i < kSongs; ++i)
        tracks.push_back({SongPath(i), "曲 " + std::to_string(i), "歌手 " + std::to_string(i % 100),
                          "アルバム " + std::to_string(i / 12), "J-Pop", "", i % 6, i % 50, 1700000000, 1600000000});
    std::vector<ipod::Playlist> playlists;
    for (int p = 0; p < shape.playlists; ++p) {
        ipod::Playlist& playlist = playlists.emplace_back();
        playlist.name = "プレイリスト " + std::to_string(p);
        for (int i = 0; i < shape.songs; ++i)
            playlist.tracks.push_back((p * 397 + i * 13) % kSongs);
    }
    if (!ipod::MakeDatabase(root, tracks, playlists))
        throw std::runtime_error("make_ipod failed");
    for (int i = 0; withFiles && i < kSongs; ++i) {
        const std::filesystem::path path = std::filesystem::path(root) / SongPath(i);
        std::filesystem::create_directories(path.parent_path());
        // Every fourth song untagged, as the database then names it.
        const mp3::Bytes bytes = i % 4 == 0 ? mp3::Frames(8)
                                            : mp3::Song("Song " + std::to_string(i), "Artist", "Album", "Pop", 8);
        std::ofstream(path, std::ios::binary) << bytes;
    }
}

// database: the live file of the iPod; with: the file to put there before
// the runs ("" none), holding playlists playlists.
void BM_Search(benchmark::State& state, std::string root, std::string database, std::string with, int playlists,
               bool cold)
{
    std::filesystem::remove(database);
    if (!with.empty())
        std::filesystem::copy_file(with, database);
    std::vector<std::string> files;
    for (int i = 0; cold && i < kSongs; ++i)
        files.push_back(root + "/" + SongPath(i));
    files.push_back(database);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            DropFromPageCache(files);
            state.ResumeTiming();
        }
        CSongList list;
        list.Search(root + "/iPod_Control/Music", nullptr);
        if (list.GetCount() != kSongs || list.GetPlaylists().size() != size_t(playlists) ||
            list.GetLibraryProblem().empty() == with.empty()) {
            state.SkipWithError("the search did not find every song and playlist");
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
    const std::filesystem::path bench = BenchRoot(temp);
    const std::string root = (bench / "ipod").string();
    const std::string other = (bench / "ipod-many-playlists").string();
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(other);
    MakeIPod(root, kFew, true);
    MakeIPod(other, kMany, false);
    const std::string database = root + "/iPod_Control/iTunes/iTunesDB";
    const std::string few = database + ".few";
    const std::string many = database + ".many";
    std::filesystem::rename(database, few);
    std::filesystem::rename(other + "/iPod_Control/iTunes/iTunesDB", many);
    std::filesystem::remove_all(other);

    const auto add = [](const char* name, auto function, auto... args) {
        benchmark::RegisterBenchmark(name, function, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    // Twice each, in turn, so that a drift of the machine touches all alike.
    for (int round = 0; round < 2; ++round) {
        add("BM_SearchWithoutDatabase", BM_Search, root, database, "", 0, false);
        add("BM_SearchWithDatabase", BM_Search, root, database, few, kFew.playlists, false);
        add("BM_SearchWithManyPlaylists", BM_Search, root, database, many, kMany.playlists, false);
        add("BM_SearchColdWithoutDatabase", BM_Search, root, database, "", 0, true);
        add("BM_SearchColdWithDatabase", BM_Search, root, database, few, kFew.playlists, true);
        add("BM_SearchColdWithManyPlaylists", BM_Search, root, database, many, kMany.playlists, true);
    }

    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [with, without] : {std::pair{"BM_SearchWithDatabase", "BM_SearchWithoutDatabase"},
                                        std::pair{"BM_SearchWithManyPlaylists", "BM_SearchWithoutDatabase"},
                                        std::pair{"BM_SearchColdWithDatabase", "BM_SearchColdWithoutDatabase"},
                                        std::pair{"BM_SearchColdWithManyPlaylists", "BM_SearchColdWithoutDatabase"}})
        if (const std::optional<double> r = reporter.Ratio(with, without))
            std::printf("%s takes %.2fx the time of %s (goal: under 1.2)\n", with, 1 / *r, without);
    return 0;
}
