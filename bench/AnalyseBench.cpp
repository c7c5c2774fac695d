// Files per second of the song analysis over a tree of small tagged MP3 files
// and over one of small tagged AAC files (MP4, the movie atom after the media
// as a plain encoder writes it), each set against a floor loop that only
// opens, reads 4 KiB and closes each file of that tree, and of the whole
// folder scan (walk, analysis, song list) over the MP3 tree.
// The tree goes to a fresh temporary folder, removed at exit, or to the folder
// named by MERROWBY_BENCH_DIR, which is kept.
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "BenchSupport.h"
#include "TempDir.h"
#include "songs/CSongInfo.h"
#include "songs/CSongList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFloorReadSize = 4096;

struct JapaneseWord {
    const char* utf8;
    const char* cp932;
};

// Encoding-0 texts come as ASCII, UTF-8 or CP932 in the wild; both Japanese
// forms are kept so the tree holds all three.
constexpr JapaneseWord kJapanese[] = {
    {"東京", "\x93\x8c\x8b\x9e"},
    {"夜明け", "\x96\xe9\x96\xbe\x82\xaf"},
    {"桜", "\x8d\xf7"},
    {"風の歌", "\x95\x97\x82\xcc\x89\xcc"},
    {"青い空", "\x90\xc2\x82\xa2\x8b\xf3"},
    {"約束", "\x96\xf1\x91\xa9"},
    {"月光", "\x8c\x8e\x8c\xf5"},
    {"さよなら", "\x82\xb3\x82\xe6\x82\xc8\x82\xe7"},
    {"旅人", "\x97\xb7\x90\x6c"},
    {"花火", "\x89\xd4\x89\xce"},
    {"雨音", "\x89\x4a\x89\xb9"},
    {"星空", "\x90\xaf\x8b\xf3"},
};
constexpr const char* kEnglish[] = {"Morning", "River", "Silver", "Echo", "Harbour", "Lantern", "Northern",
                                    "Velvet", "Paper", "Signal", "Winter", "Garden", "Static"};
constexpr const char* kGenres[] = {"Pop", "Rock", "J-Pop", "Anime", "Jazz", "Podcast", "Electronic"};

template <typename T, size_t N>
const T& Pick(const T (&list)[N], int index)
{
    return list[static_cast<size_t>(index) % N];
}

enum class Script { Ascii, Utf8, Cp932 };

// Two words, so neighbouring songs differ in length as well as content.
std::string Text(Script script, int a, int b)
{
    switch (script) {
    case Script::Ascii:
        return std::string(Pick(kEnglish, a)) + " " + Pick(kEnglish, b);
    case Script::Utf8:
        return std::string(Pick(kJapanese, a).utf8) + Pick(kJapanese, b).utf8;
    case Script::Cp932:
        break;
    }
    return std::string(Pick(kJapanese, a).cp932) + Pick(kJapanese, b).cp932;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

enum class Kind { Mp3, Mp4 };

// A small AAC song: its texts, 2 to 5 KB of media, the movie atom last.
mp4::Bytes AacSong(const std::string& title, const std::string& artist, const std::string& album, const char* genre,
                   int index)
{
    mp4::SongFixture fixture;
    fixture.items = {mp4::TextItem("\xA9nam", title), mp4::TextItem("\xA9" "ART", artist),
                  mp4::TextItem("\xA9" "alb", album), mp4::TextItem("\xA9gen", genre)};
    fixture.mediaBytes = 2000 + static_cast<size_t>(index % 9) * 400;
    return mp4::Song(fixture);
}

// Writes the tree under root and gives the file paths in folder order. MP4
// texts are UTF-8 by the format, so the CP932 form is left to MP3.
std::vector<std::string> MakeTree(const std::filesystem::path& root, Kind kind)
{
    std::vector<std::string> files;
    files.reserve(kFolders * kFilesPerFolder);
    for (int folder = 0; folder < kFolders; ++folder) {
        const auto folderScript = static_cast<Script>(folder % (kind == Kind::Mp3 ? 3 : 2));
        const std::string artist = Text(folderScript, folder, folder / 3);
        const std::string album = Text(folderScript, folder * 5 + 1, folder * 7 + 2);
        char folderName[32];
        std::snprintf(folderName, sizeof folderName, "%03d %s", folder, Pick(kEnglish, folder));
        const std::filesystem::path dir = root / folderName;
        std::filesystem::create_directories(dir);
        for (int track = 0; track < kFilesPerFolder; ++track) {
            const int index = folder * kFilesPerFolder + track;
            const auto script = static_cast<Script>((folder + track) % (kind == Kind::Mp3 ? 3 : 2));
            const std::string title = Text(script, index * 7, index * 13 + 5);
            char fileName[96];
            std::snprintf(fileName, sizeof fileName, "%02d %s.%s", track, Text(Script::Utf8, index * 7, index * 13 + 5).c_str(),
                          kind == Kind::Mp3 ? "mp3" : "m4a");
            // MP3: 4 to 12 frames, 2 to 5 KB, some past the floor's 4 KiB read.
            const std::string song = kind == Kind::Mp3
                ? mp3::Song(title, artist, album, Pick(kGenres, index), 4 + index % 9)
                : AacSong(title, artist, album, Pick(kGenres, index), index);
            const std::filesystem::path path = dir / fileName;
            WriteFile(path, song);
            files.push_back(path.string());
        }
    }
    return files;
}

// Untimed pass so both benchmarks start with the same warm page and dentry caches.
void WarmUp(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
        CSongInfo song;
        song.SetFilePath(path);
        if (!song.Analyse())
            throw std::runtime_error("cannot analyse " + path);
    }
}

void BM_Analyse(benchmark::State& state, const std::vector<std::string>& files)
{
    for (auto _ : state) {
        for (const std::string& path : files) {
            CSongInfo song;
            song.SetFilePath(path);
            if (!song.Analyse()) {
                state.SkipWithError("analysis failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_Floor(benchmark::State& state, const std::vector<std::string>& files)
{
    std::array<char, kFloorReadSize> buffer;
    for (auto _ : state) {
        for (const std::string& path : files) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
            if (fd >= 0)
                ::close(fd);
            if (got <= 0) {
                state.SkipWithError("open or read failed");
                break;
            }
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_Scan(benchmark::State& state, const std::string& root, size_t fileCount)
{
    for (auto _ : state) {
        CSongList list;
        list.Search(root, nullptr);
        if (list.GetCount() == 0) {
            state.SkipWithError("scan found nothing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fileCount));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::optional<TempDir> temp;
    const std::filesystem::path root = BenchRoot(temp);

    const std::vector<std::string> files = MakeTree(root / "mp3", Kind::Mp3);
    const std::vector<std::string> aacFiles = MakeTree(root / "aac", Kind::Mp4);
    WarmUp(files);
    WarmUp(aacFiles);

    benchmark::RegisterBenchmark("BM_Analyse", BM_Analyse, std::cref(files))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Floor", BM_Floor, std::cref(files))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Scan", BM_Scan, (root / "mp3").string(), files.size())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AnalyseMp4", BM_Analyse, std::cref(aacFiles))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FloorMp4", BM_Floor, std::cref(aacFiles))->Unit(benchmark::kMillisecond);

    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::optional<double> analyse = reporter.Rate("BM_Analyse");
    const std::optional<double> floor = reporter.Rate("BM_Floor");
    if (analyse && floor)
        std::printf("analyse %.0f files/s, floor %.0f files/s, ratio %.2f\n", *analyse, *floor, *analyse / *floor);
    const std::optional<double> analyseMp4 = reporter.Rate("BM_AnalyseMp4");
    const std::optional<double> floorMp4 = reporter.Rate("BM_FloorMp4");
    if (analyseMp4 && floorMp4)
        std::printf("MP4 analyse %.0f files/s, floor %.0f files/s, ratio %.2f\n", *analyseMp4, *floorMp4,
                    *analyseMp4 / *floorMp4);
    if (const std::optional<double> scan = reporter.Rate("BM_Scan"))
        std::printf("folder scan %.0f files/s\n", *scan);
    return 0;
}
