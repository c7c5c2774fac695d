// Grouping a large collection: 50,000 songs by 5,000 artists, found by a real
// search of a fresh temporary folder (removed at exit). Times building the
// artist groups (sort included), sorting them alone, and finding the group of
// every song, as relabelling all ticked rows does.
#include "Mp3Builder.h"
#include "TempDir.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSongs = 50'000;
constexpr int kArtists = 5'000;
constexpr int kSongsPerFolder = 500;

constexpr const char* kLatin[] = {"Morning", "River", "Silver", "Echo", "Harbour", "Lantern", "Velvet", "Winter"};
constexpr const char* kKana[] = {"さよなら", "ひかり", "カゼ", "ｿﾗ", "あおぞら", "ミライ", "はなび"};
constexpr const char* kKanji[] = {"東京", "夜明け", "桜", "風の歌", "青い空", "約束", "月光", "星空"};
constexpr const char* kWide[] = {"ＡＢＣ", "Ｎｏｖａ", "ｅｃｈｏ", "ＺＥＲＯ"};

template <size_t N>
const char* Pick(const char* const (&words)[N], int index)
{
    return words[static_cast<size_t>(index) % N];
}

// Artist names of mixed scripts, as a Japanese collection has them; the number
// keeps all 5,000 distinct.
std::string ArtistName(int artist)
{
    char name[96];
    switch (artist % 4) {
    case 0:
        std::snprintf(name, sizeof name, "%s %s %d", Pick(kLatin, artist / 4), Pick(kLatin, artist / 32), artist);
        break;
    case 1:
        std::snprintf(name, sizeof name, "%s%s %d", Pick(kKana, artist / 4), Pick(kKana, artist / 28), artist);
        break;
    case 2:
        std::snprintf(name, sizeof name, "%s%s %d", Pick(kKanji, artist / 4), Pick(kKanji, artist / 32), artist);
        break;
    default:
        std::snprintf(name, sizeof name, "%s %d", Pick(kWide, artist / 4), artist);
        break;
    }
    return name;
}

// The searched collection, made once for all benchmarks.
struct Collection {
    TempDir dir;
    CSongList list;
    std::vector<CSongInfo*> songs;
};

void Fill(Collection& collection)
{
    for (int i = 0; i < kSongs; ++i) {
        // A stride coprime to the artist count scatters each artist's songs.
        const int artist = static_cast<int>((static_cast<long long>(i) * 7919) % kArtists);
        char name[32];
        std::snprintf(name, sizeof name, "%03d/%05d.mp3", i / kSongsPerFolder, i);
        collection.dir.Write(name, mp3::Song(name, ArtistName(artist), "Album", "Pop", 1));
    }
    collection.list.Search(collection.dir.Path(), nullptr);
    for (CSongInfo* song = collection.list.GetFirst(); song != nullptr; song = collection.list.GetNext())
        collection.songs.push_back(song);
}

void BM_BuildGroups(benchmark::State& state, Collection& collection)
{
    SongGroupList groups;
    for (auto _ : state)
        BuildGroups(collection.list, groups, SONG_CATEGORY_ARTIST);
    if (groups.GetCount() != kArtists)
        state.SkipWithError("wrong group count");
}

void BM_SortGroups(benchmark::State& state, Collection& collection)
{
    SongGroupList groups;
    BuildGroups(collection.list, groups, SONG_CATEGORY_ARTIST);
    for (auto _ : state)
        SortGroups(&groups, SONG_CATEGORY_ARTIST);
}

void BM_FindEveryGroup(benchmark::State& state, Collection& collection)
{
    SongGroupList groups;
    BuildGroups(collection.list, groups, SONG_CATEGORY_ARTIST);
    for (auto _ : state) {
        for (const CSongInfo* song : collection.songs)
            benchmark::DoNotOptimize(groups.GetAt(groups.GetGroupIndex(song)));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(collection.songs.size()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Collection collection;
    Fill(collection);
    if (collection.songs.size() != static_cast<size_t>(kSongs)) {
        std::fprintf(stderr, "search found %zu songs, expected %d\n", collection.songs.size(), kSongs);
        return 1;
    }

    benchmark::RegisterBenchmark("BM_BuildGroups", BM_BuildGroups, std::ref(collection))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SortGroups", BM_SortGroups, std::ref(collection))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FindEveryGroup", BM_FindEveryGroup, std::ref(collection))->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
