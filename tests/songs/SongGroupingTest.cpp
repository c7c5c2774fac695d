// Grouping of searched songs: keys, byte-exact groups, locale order, totals,
// labels and the lookups of a song's group. Songs come from real MP3 files
// found by a search. The scan's order follows the directory and cannot be
// chosen, so expectations are worked out from the song list's order.
#include "Mp3Builder.h"
#include "TempDir.h"
#include "platform/Collation.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <gtest/gtest.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ICU's own comparison in the Japanese locale, the reference for the keys.
int32_t CompareCollated(const std::string& a, const std::string& b)
{
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("ja"), status));
    status = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, status);
}

struct SongFixture {
    std::string artist;
    std::string album;
    std::string genre;
    // When not 0, the file is stretched to this length with a hole (the
    // analysis reads only its start and end).
    uint64_t fileSize = 0;
    // The readings of the artist and the album, "" for none.
    std::string artistSort = "";
    std::string albumSort = "";
};

using GroupView = std::pair<std::string, std::vector<CSongInfo*>>;

// One file per fixture in a fresh folder, then a search of it.
class SearchedSongs {
public:
    explicit SearchedSongs(const std::vector<SongFixture>& fixtures)
    {
        for (size_t i = 0; i < fixtures.size(); ++i) {
            const SongFixture& fixture = fixtures[i];
            mp3::Bytes readings;
            if (!fixture.artistSort.empty())
                readings += mp3::Frame23("TSOP", mp3::TextBody(3, fixture.artistSort));
            if (!fixture.albumSort.empty())
                readings += mp3::Frame23("TSOA", mp3::TextBody(3, fixture.albumSort));
            const std::string path = m_dir.Write(std::to_string(i) + ".mp3",
                                                 mp3::Song("Song", fixture.artist, fixture.album, fixture.genre, 8, readings));
            if (fixture.fileSize != 0 && ::truncate(path.c_str(), static_cast<off_t>(fixture.fileSize)) != 0)
                ADD_FAILURE() << "cannot stretch " << path;
        }
        m_list.Search(m_dir.Path(), nullptr);
        for (CSongInfo* song = m_list.GetFirst(); song != nullptr; song = m_list.GetNext()) {
            m_order.push_back(song);
            m_specOf[song] = fixtures[std::stoul(song->GetFileName())];
        }
    }

    CSongList& List() { return m_list; }
    const std::vector<CSongInfo*>& Order() const { return m_order; }

    // The groups a plain walk of the list gives, from the texts written to the
    // files: each song joins the first group whose key has the same bytes, or
    // opens a new one at the end.
    std::vector<GroupView> FirstFoundGroups(SongCategory category) const
    {
        std::vector<GroupView> groups;
        for (CSongInfo* song : m_order) {
            const SongFixture& fixture = m_specOf.at(song);
            const std::string& text =
                category == SONG_CATEGORY_ARTIST ? fixture.artist : (category == SONG_CATEGORY_ALBUM ? fixture.album : fixture.genre);
            const std::string key = text.empty() ? "その他" : text;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupView& g) { return g.first == key; });
            if (group == groups.end())
                groups.push_back({key, {song}});
            else
                group->second.push_back(song);
        }
        return groups;
    }

private:
    TempDir m_dir;
    CSongList m_list;
    std::vector<CSongInfo*> m_order;
    std::map<const CSongInfo*, SongFixture> m_specOf;
};

std::vector<GroupView> Listed(const SongGroupList& groups, SongCategory category)
{
    std::vector<GroupView> listed;
    for (int32_t i = 0; i < groups.GetCount(); ++i) {
        const SongGroup& group = *groups.GetAt(i);
        listed.push_back({GetGroupKey(*group.front(), category), group});
    }
    return listed;
}

// The first-found groups put in the order of keys given.
std::vector<GroupView> InKeyOrder(const std::vector<GroupView>& firstFound, const std::vector<std::string>& keys)
{
    std::vector<GroupView> ordered;
    for (const std::string& key : keys) {
        auto group = std::find_if(firstFound.begin(), firstFound.end(), [&](const GroupView& g) { return g.first == key; });
        if (group != firstFound.end())
            ordered.push_back(*group);
    }
    return ordered;
}

SongFixture Artist(const std::string& artist) { return {artist, "Album", "Pop"}; }

struct GroupingCase {
    const char* name;
    SongCategory category;
    std::vector<SongFixture> songs;
    std::vector<std::string> keysInOrder;
};

TEST(SongGroupingTest, GroupsByteExactKeysInLocaleOrder)
{
    const GroupingCase cases[] = {
        {"one song", SONG_CATEGORY_ARTIST, {Artist("Solo")}, {"Solo"}},
        {"case makes two groups", SONG_CATEGORY_ARTIST, {Artist("abc"), Artist("ABC")}, {"abc", "ABC"}},
        {"found b a c a", SONG_CATEGORY_ARTIST, {Artist("b"), Artist("a"), Artist("c"), Artist("a")}, {"a", "b", "c"}},
        {"empty album joins その他", SONG_CATEGORY_ALBUM, {{"x", "", "Pop"}, {"y", "その他", "Pop"}}, {"その他"}},
        {"genre category", SONG_CATEGORY_GENRE, {{"Same", "A", "Rock"}, {"Same", "B", "Jazz"}, {"Same", "C", ""}},
         {"Jazz", "Rock", "その他"}},
        {"artist category", SONG_CATEGORY_ARTIST, {{"Same", "A", "Rock"}, {"Same", "B", "Jazz"}}, {"Same"}},
        // Byte order would give B a b い その他 ア 亜 Ｚ.
        {"locale order, not bytes", SONG_CATEGORY_ARTIST,
         {Artist("B"), Artist("b"), Artist("a"), Artist("Ｚ"), Artist("い"), Artist("ア"), Artist("亜"), Artist("")},
         {"a", "b", "B", "Ｚ", "ア", "い", "その他", "亜"}},
    };
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchedSongs searched(c.songs);
        ASSERT_EQ(searched.Order().size(), c.songs.size());
        SongGroupList groups;
        EXPECT_EQ(BuildGroups(searched.List(), groups, c.category), 1);
        EXPECT_EQ(Listed(groups, c.category), InKeyOrder(searched.FirstFoundGroups(c.category), c.keysInOrder));
        EXPECT_EQ(groups.GetCount(), static_cast<int32_t>(c.keysInOrder.size()));
    }
}

TEST(SongGroupingTest, EquallyRankedKeysStaySeparateInFirstFoundOrder)
{
    // Each class holds keys the collation ranks equal; classes in their order.
    const std::vector<std::vector<std::string>> classes = {
        {"1", "１"}, {"abc", "ａｂｃ"}, {"ABC", "ＡＢＣ"}, {"x", "ｘ"}, {"y", "ｙ"}, {"z", "ｚ"},
        {"あ", "ア", "ｱ"}, {"か", "カ", "ｶ"}, {"が", "ガ"}, {"さ", "サ", "ｻ"}, {"た", "タ", "ﾀ"},
    };
    std::vector<SongFixture> fixtures;
    std::map<std::string, size_t> classOf;
    for (size_t c = 0; c < classes.size(); ++c) {
        for (const std::string& key : classes[c]) {
            ASSERT_EQ(CompareCollated(key, classes[c].front()), 0) << key;
            classOf[key] = c;
            fixtures.push_back(Artist(key));
            fixtures.push_back(Artist(key));
        }
    }
    SearchedSongs searched(fixtures);
    SongGroupList groups;
    BuildGroups(searched.List(), groups, SONG_CATEGORY_ARTIST);

    std::vector<GroupView> expected = searched.FirstFoundGroups(SONG_CATEGORY_ARTIST);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const GroupView& a, const GroupView& b) { return classOf[a.first] < classOf[b.first]; });
    EXPECT_EQ(Listed(groups, SONG_CATEGORY_ARTIST), expected);

    // Sorting again changes nothing: equal ranks keep the order they have.
    EXPECT_EQ(SortGroups(&groups, SONG_CATEGORY_ARTIST), 1);
    EXPECT_EQ(Listed(groups, SONG_CATEGORY_ARTIST), expected);
}

// A group stands where its songs' reading puts it (the reading most of them
// give, the first found of those tied); without one, where its key does.
TEST(SongGroupingTest, ReadingsOrderGroups)
{
    SearchedSongs songs({
        {"坂本龍一", "音楽図鑑", "Pop", 0, "さかもとりゅういち", "おんがくずかん"},
        {"夏目漱石", "こころ", "Pop", 0, "なつめそうせき"},
        {"宇多田ヒカル", "First Love", "Pop", 0, "うただひかる", "ふぁーすとらぶ"},
        {"東京事変", "教育", "Pop", 0, "とうきょうじへん", "きょういく"},
        {"椎名林檎", "無罪モラトリアム", "Pop", 0, "しいなりんご"},
        {"椎名林檎", "勝訴ストリップ", "Pop", 0, "しいな りんご"},
        {"椎名林檎", "加爾基 精液 栗ノ花", "Pop", 0, "しいな りんご"},
        {"椎名林檎", "教育", "Pop"}, // no reading: not counted
        {"Aimer", "DAWN", "Pop"},
    });
    SongGroupList groups;
    BuildGroups(songs.List(), groups, SONG_CATEGORY_ARTIST);
    const auto artists = songs.FirstFoundGroups(SONG_CATEGORY_ARTIST);
    EXPECT_EQ(Listed(groups, SONG_CATEGORY_ARTIST),
              InKeyOrder(artists, {"Aimer", "宇多田ヒカル", "坂本龍一", "椎名林檎", "東京事変", "夏目漱石"}));
    const SongGroup* shiina = FindGroup(groups, *songs.Order().front(), SONG_CATEGORY_ARTIST);
    for (CSongInfo* song : songs.Order())
        if (song->GetArtist() == "椎名林檎")
            shiina = FindGroup(groups, *song, SONG_CATEGORY_ARTIST);
    ASSERT_NE(shiina, nullptr);
    EXPECT_EQ(GroupReading(*shiina, SONG_CATEGORY_ARTIST), "しいな りんご");
    EXPECT_EQ(GroupReading(*shiina, SONG_CATEGORY_GENRE), "Pop"); // a genre has no reading

    // Albums by theirs; 教育 holds a song with a reading and one without.
    BuildGroups(songs.List(), groups, SONG_CATEGORY_ALBUM);
    EXPECT_EQ(Listed(groups, SONG_CATEGORY_ALBUM),
              InKeyOrder(songs.FirstFoundGroups(SONG_CATEGORY_ALBUM),
                         {"DAWN", "音楽図鑑", "教育", "こころ", "First Love", "加爾基 精液 栗ノ花", "勝訴ストリップ",
                          "無罪モラトリアム"}));

    // Without readings, the collation of the keys themselves.
    SearchedSongs plain({Artist("坂本龍一"), Artist("夏目漱石"), Artist("宇多田ヒカル"), Artist("東京事変"), Artist("椎名林檎")});
    BuildGroups(plain.List(), groups, SONG_CATEGORY_ARTIST);
    std::vector<GroupView> collated = plain.FirstFoundGroups(SONG_CATEGORY_ARTIST);
    std::stable_sort(collated.begin(), collated.end(),
                     [](const GroupView& a, const GroupView& b) { return CompareCollated(a.first, b.first) < 0; });
    EXPECT_EQ(Listed(groups, SONG_CATEGORY_ARTIST), collated);
    FreeGroups(groups);
}

TEST(SongGroupingTest, NoSongsGiveNoGroups)
{
    SearchedSongs withSongs({Artist("a"), Artist("b")});
    SongGroupList groups;
    BuildGroups(withSongs.List(), groups, SONG_CATEGORY_ARTIST);
    ASSERT_EQ(groups.GetCount(), 2);

    // A list never searched (a tab change before the first search) and a
    // search of an empty folder both replace the old groups with none.
    CSongList neverSearched;
    EXPECT_EQ(BuildGroups(neverSearched, groups, SONG_CATEGORY_ARTIST), 1);
    EXPECT_EQ(groups.GetCount(), 0);
    EXPECT_EQ(groups.GetGroupIndex(withSongs.Order().front()), -1);

    SearchedSongs emptyFolder({});
    EXPECT_EQ(BuildGroups(emptyFolder.List(), groups, SONG_CATEGORY_GENRE), 1);
    EXPECT_EQ(groups.GetCount(), 0);
    EXPECT_EQ(groups.GetAt(0), nullptr);
}

TEST(SongGroupingTest, SortWithoutListFails)
{
    EXPECT_EQ(SortGroups(nullptr, SONG_CATEGORY_ARTIST), 0);
}

TEST(SongGroupingTest, TotalsPassFourGibibytes)
{
    constexpr uint64_t kBig = 3'000'000'000;
    constexpr uint64_t kSmall = 2'000'000'000;
    SearchedSongs searched({{"Long", "A", "Pop", kBig}, {"Long", "B", "Pop", kSmall}});
    SongGroupList groups;
    BuildGroups(searched.List(), groups, SONG_CATEGORY_ARTIST);
    ASSERT_EQ(groups.GetCount(), 1);
    const SongGroup& group = *groups.GetAt(0);
    CSongInfo* big = group[0]->GetFileSize() == kBig ? group[0] : group[1];

    struct MarkCase {
        const char* name;
        std::vector<CSongInfo*> marked;
        int32_t selectedCount;
        uint64_t selectedSize;
    };
    const MarkCase cases[] = {
        {"none marked", {}, 0, 0},
        {"big one marked", {big}, 1, kBig},
        {"both marked", {group[0], group[1]}, 2, kBig + kSmall},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (CSongInfo* song : group)
            song->SetMark(MARK_SELECTED, 0);
        for (CSongInfo* song : c.marked)
            song->SetMark(MARK_SELECTED, 1);
        const GroupStats stats = GetGroupStats(group);
        EXPECT_EQ(stats.songCount, 2);
        EXPECT_EQ(stats.totalSize, kBig + kSmall);
        EXPECT_EQ(stats.selectedCount, c.selectedCount);
        EXPECT_EQ(stats.selectedSize, c.selectedSize);
        EXPECT_EQ(CountSelected(group), c.selectedCount);
    }
}

TEST(SongGroupingTest, LabelsCountSelectedSongs)
{
    EXPECT_EQ(FormatGroupLabel(3, 12, "その他"), "[3/12] その他");

    // Right after a search no song is selected.
    SearchedSongs searched({Artist("a"), Artist("b"), Artist("a"), Artist(""), Artist("a")});
    SongGroupList groups;
    BuildGroups(searched.List(), groups, SONG_CATEGORY_ARTIST);
    std::vector<std::string> labels;
    for (int32_t i = 0; i < groups.GetCount(); ++i) {
        const SongGroup& group = *groups.GetAt(i);
        const GroupStats stats = GetGroupStats(group);
        labels.push_back(FormatGroupLabel(stats.selectedCount, stats.songCount, GetGroupKey(*group.front(), SONG_CATEGORY_ARTIST)));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"[0/3] a", "[0/1] b", "[0/1] その他"}));
}

TEST(SongGroupingTest, FindsTheGroupOfASong)
{
    // Keys that differ in case or in kana width are different groups.
    SearchedSongs searched({{"abc", "One", "Pop"}, {"ABC", "One", "Rock"}, {"abc", "Two", "Pop"}, {"", "Two", "Jazz"},
                            {"ア", "ｱ", "ポップ"}, {"あ", "ア", "ﾎﾟｯﾌﾟ"}});
    SongGroupList groups;
    for (SongCategory category : {SONG_CATEGORY_ARTIST, SONG_CATEGORY_ALBUM, SONG_CATEGORY_GENRE}) {
        SCOPED_TRACE(category);
        // Rebuilt in place, as a tab change does: the index follows the groups.
        BuildGroups(searched.List(), groups, category);
        for (CSongInfo* song : searched.Order()) {
            const int32_t index = groups.GetGroupIndex(song);
            ASSERT_NE(groups.GetAt(index), nullptr);
            const SongGroup& group = *groups.GetAt(index);
            EXPECT_NE(std::find(group.begin(), group.end(), song), group.end());
            EXPECT_EQ(FindGroup(groups, *song, category), &group);
        }
    }

    // A song of another search: found by its key, but not listed in any group.
    SearchedSongs other({{"abc", "Three", "Pop"}, {"Abc", "Three", "Pop"}});
    BuildGroups(searched.List(), groups, SONG_CATEGORY_ARTIST);
    for (CSongInfo* song : other.Order()) {
        EXPECT_EQ(groups.GetGroupIndex(song), -1);
        const SongGroup* found = FindGroup(groups, *song, SONG_CATEGORY_ARTIST);
        if (song->GetArtist() == "abc") {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(GetGroupKey(*found->front(), SONG_CATEGORY_ARTIST), "abc");
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }

    FreeGroups(groups);
    EXPECT_EQ(groups.GetCount(), 0);
    EXPECT_EQ(groups.GetGroupIndex(searched.Order().front()), -1);
}

TEST(SongGroupingTest, CollationKeysOrderLikeTheComparison)
{
    // The long texts give keys longer than a first guess at their length.
    const std::string longLatin(300, 'q');
    const std::string longKana = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "かガｶ";
        return text;
    }();
    const std::vector<std::string> texts = {"", "a", "B", "b", "ABC", "ＡＢＣ", "ア", "あ", "その他", "亜", longLatin, longKana,
                                            longLatin + "r", longKana + "あ"};
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int32_t compared = CompareCollated(a, b);
            const std::string keyA = MakeCollationKey(a);
            const std::string keyB = MakeCollationKey(b);
            const int32_t byKeys = keyA < keyB ? -1 : (keyA == keyB ? 0 : 1);
            EXPECT_EQ(byKeys, compared < 0 ? -1 : (compared == 0 ? 0 : 1)) << a << " / " << b;
        }
    }
}

} // namespace
