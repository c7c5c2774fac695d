// The iPod's own database, as libgpod writes it: read back whole, matched to
// the song files across letter case, filling only what the files' tags leave
// empty.
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "library/IPodLibrary.h"
#include "songs/CSongList.h"
#include "songs/LibraryFacts.h"

#include <gtest/gtest.h>

#include <set>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace {

using Names = std::vector<std::string>;

using ipod::kAdded;
using ipod::kPlayed;

struct IPodTree {
    explicit IPodTree(bool compressed = false) : made(ipod::MakeSampleIPod(dir.Path(), compressed)) {}

    TempDir dir;
    std::string music = dir.Path() + "/iPod_Control/Music";
    std::string itunes = dir.Path() + "/iPod_Control/iTunes";
    bool made;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a 32-bit little-endian value at offset.
void Put32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4 && offset + static_cast<size_t>(i) < bytes.size(); ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

class ReadsWhatLibgpodWrote : public testing::TestWithParam<bool> {};

// A plain iTunesDB (iPod Video), and the compressed iTunesCDB of later iPods
// beside an empty iTunesDB (nano, 5th generation).
TEST_P(ReadsWhatLibgpodWrote, SongsAndPlaylists)
{
    const bool compressed = GetParam();
    IPodTree tree(compressed);
    ASSERT_TRUE(tree.made);
    EXPECT_EQ(std::filesystem::exists(tree.itunes + "/iTunesCDB"), compressed);
    const IPodLibrary library = ReadIPodLibrary(tree.music + "/F01");
    EXPECT_EQ(library.root, tree.dir.Path());
    EXPECT_EQ(library.problem, "");
    ASSERT_EQ(library.songs.size(), 4u);
    ASSERT_NE(library.Find("iPod_Control/Music/F01/DMFI.mp3"), nullptr);
    const SongFacts song = LibraryFacts(library, *library.Find("ipod_control/music/f01/dmfi.mp3"));
    EXPECT_EQ(song.title, "誰も知らない");
    EXPECT_EQ(song.artist, "中島みゆき");
    EXPECT_EQ(song.album, "短篇集");
    EXPECT_EQ(song.genre, "J-Pop");
    EXPECT_EQ(song.albumArtist, "中島みゆき");
    EXPECT_EQ(song.rating, 5u);
    EXPECT_EQ(song.playCount, 12u);
    EXPECT_EQ(song.lastPlayed, kPlayed);
    EXPECT_EQ(song.dateAdded, kAdded);
    EXPECT_EQ(song.playlists, (Names{"お気に入り", "ドライブ"}));
    ASSERT_NE(library.Find("iPod_Control/Music/F02/ZCVO.mp3"), nullptr);
    EXPECT_EQ(library.Find("iPod_Control/Music/F02/ZCVO.mp3")->lastPlayed, 0);
    ASSERT_EQ(library.playlists.size(), 2u);
    EXPECT_EQ(library.playlists[0].name, "お気に入り");
    const auto paths = [&](const LibraryPlaylist& playlist) {
        Names out;
        for (const uint32_t index : playlist.songs)
            out.push_back(library.songs.at(index).path);
        return out;
    };
    EXPECT_EQ(paths(library.playlists[0]), (Names{"iPod_Control/Music/F01/DMFI.mp3", "iPod_Control/Music/F00/AAAA.mp3",
                                                 "iPod_Control/Music/F03/GONE.mp3"}));
    EXPECT_EQ(library.playlists[1].name, "ドライブ");
    // Each song and playlist has the database's own id, which a re-sync that
    // moves or renames it keeps: present, and told apart.
    std::set<uint64_t> ids;
    for (const LibrarySong& each : library.songs)
        ids.insert(each.persistentId);
    for (const LibraryPlaylist& each : library.playlists)
        ids.insert(each.persistentId);
    EXPECT_FALSE(ids.contains(0));
    EXPECT_EQ(ids.size(), library.songs.size() + library.playlists.size());
    EXPECT_EQ(song.persistentId, library.Find("iPod_Control/Music/F01/DMFI.mp3")->persistentId);
}

INSTANTIATE_TEST_SUITE_P(IPodLibrary, ReadsWhatLibgpodWrote, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "iTunesCDB" : "iTunesDB"; });

// "Play Counts", as the iPod writes it after plays: per song of the database
// in its order the plays since it was filled, the last play (seconds since
// 1904) and the rating it was given. The database's own counts are added
// to; counts for another number of songs, or damaged, are left out.
TEST(IPodLibrary, PlayCountsOfTheIPodAreAdded)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    constexpr uint32_t kMac = 2082844800;
    const auto counts = [](uint32_t entries, uint32_t entryLength) {
        std::string bytes = "mhdp" + std::string(0x60 - 4 + entries * entryLength, '\0');
        Put32(bytes, 4, 0x60);
        Put32(bytes, 8, entryLength);
        Put32(bytes, 12, entries);
        return bytes;
    };
    // AAAA (3 stars, 7 plays): 2 more plays and 4 stars; DMFI untouched;
    // ZCVO (never played): 1 play.
    std::string played = counts(4, 0x1C);
    Put32(played, 0x60 + 0 * 0x1C, 2);
    Put32(played, 0x60 + 0 * 0x1C + 4, static_cast<uint32_t>(kPlayed + 3600) + kMac);
    Put32(played, 0x60 + 0 * 0x1C + 12, 80);
    Put32(played, 0x60 + 2 * 0x1C, 1);
    Put32(played, 0x60 + 2 * 0x1C + 4, static_cast<uint32_t>(kPlayed) + kMac);
    std::string shortEntries = counts(4, 12);
    Put32(shortEntries, 0x60, 2);
    const std::string other = counts(5, 0x1C);
    std::string lying = played;
    Put32(lying, 8, 0x1000);

    struct Case {
        const char* name;
        std::string bytes;
        uint32_t aaaaPlays, aaaaStars, zcvoPlays;
        int64_t aaaaPlayed;
    };
    const Case cases[] = {
        {"played", played, 9, 4, 1, kPlayed + 3600},
        {"entries without rating", shortEntries, 9, 3, 0, kPlayed},
        {"another database's", other, 7, 3, 0, kPlayed},
        {"entries past the end", lying, 7, 3, 0, kPlayed},
        {"not play counts", "mhbd", 7, 3, 0, kPlayed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(tree.itunes + "/Play Counts", c.bytes);
        const IPodLibrary library = ReadIPodLibrary(tree.dir.Path());
        EXPECT_EQ(library.problem, "");
        ASSERT_EQ(library.songs.size(), 4u);
        const LibrarySong& aaaa = *library.Find("iPod_Control/Music/F00/AAAA.mp3");
        EXPECT_EQ(aaaa.playCount, c.aaaaPlays);
        EXPECT_EQ(aaaa.rating, c.aaaaStars);
        EXPECT_EQ(aaaa.lastPlayed, c.aaaaPlayed);
        const LibrarySong& dmfi = *library.Find("iPod_Control/Music/F01/DMFI.mp3");
        EXPECT_EQ(dmfi.playCount, 12u);
        EXPECT_EQ(dmfi.rating, 5u);
        EXPECT_EQ(library.Find("iPod_Control/Music/F02/ZCVO.mp3")->playCount, c.zcvoPlays);
    }
}

TEST(IPodLibrary, SearchFillsOnlyWhatTagsLeaveEmpty)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    // The iPod's root, its music folder, and that with a trailing '/'.
    for (const std::string& root : {tree.dir.Path(), tree.music, tree.music + "/"}) {
        SCOPED_TRACE(root);
        CSongList list;
        list.Search(root, nullptr);
        EXPECT_EQ(list.GetLibraryProblem(), "");
        std::map<std::string, CSongInfo*> byName;
        for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
            byName[song->GetFileName()] = song;
        ASSERT_EQ(byName.size(), 3u);

        const CSongInfo& tagged = *byName.at("AAAA.mp3");
        EXPECT_EQ(tagged.GetTitle(), "タグの曲名");
        EXPECT_EQ(tagged.GetArtist(), "宇多田ヒカル");
        EXPECT_EQ(tagged.GetAlbum(), "タグのアルバム");
        EXPECT_EQ(tagged.GetRating(), 3u);
        EXPECT_EQ(tagged.GetPlayCount(), 7u);
        EXPECT_EQ(tagged.GetPlaylists(), Names{"お気に入り"});

        const CSongInfo& untagged = *byName.at("DMFI.mp3");
        EXPECT_EQ(untagged.GetTitle(), "誰も知らない");
        EXPECT_EQ(untagged.GetArtist(), "中島みゆき");
        EXPECT_EQ(untagged.GetAlbum(), "短篇集");
        EXPECT_EQ(untagged.GetGenre(), "J-Pop");
        EXPECT_EQ(untagged.GetAlbumArtist(), "中島みゆき");
        EXPECT_TRUE(untagged.GetFlags() & SIF_TITLE);
        EXPECT_EQ(untagged.GetLastPlayed(), kPlayed);
        EXPECT_EQ(untagged.GetDateAdded(), kAdded);

        const CSongInfo& otherCase = *byName.at("zcvo.MP3");
        EXPECT_EQ(otherCase.GetTitle(), "大文字");
        EXPECT_EQ(otherCase.GetRating(), 1u);
        EXPECT_EQ(otherCase.GetPlaylists(), Names{"ドライブ"});

        const std::vector<SongPlaylist>& playlists = list.GetPlaylists();
        ASSERT_EQ(playlists.size(), 2u);
        EXPECT_EQ(playlists[0].name, "お気に入り");
        EXPECT_EQ(playlists[0].songs, (std::vector<CSongInfo*>{byName.at("DMFI.mp3"), byName.at("AAAA.mp3")}));
        EXPECT_EQ(playlists[0].missing, Names{tree.dir.Path() + "/iPod_Control/Music/F03/GONE.mp3"});
        EXPECT_EQ(playlists[1].songs, (std::vector<CSongInfo*>{byName.at("zcvo.MP3"), byName.at("DMFI.mp3")}));
        EXPECT_TRUE(playlists[1].missing.empty());
    }
}

// Track, disc, year and the compilation mark, field by field as the texts:
// the database's where the file's tags leave one out, the tag's own where
// it has one; in the plain and the compressed database alike.
TEST(IPodLibrary, NumbersFillWhatTagsLeaveOut)
{
    using mp3::Frame23;
    using mp3::TextBody;
    struct Case {
        const char* name;
        std::string file; // its bytes
        ipod::Track track; // in the database
        std::string title;
        uint32_t number, disc, year;
        bool compilation;
    };
    const auto numbers = [](int number, int disc, int year, bool compilation) {
        ipod::Track track;
        track.title = "データベースの曲名";
        track.trackNumber = number;
        track.disc = disc;
        track.year = year;
        track.compilation = compilation;
        return track;
    };
    const Case cases[] = {
        {"untagged", mp3::Frames(8), numbers(3, 2, 1999, true), "データベースの曲名", 3, 2, 1999, true},
        {"a title tag only", mp3::Song("タグの曲名", "", "", ""), numbers(4, 1, 2001, true), "タグの曲名", 4, 1, 2001,
         true},
        {"numbers tagged",
         mp3::Song("タグの曲名", "", "", "", 8,
                   Frame23("TRCK", TextBody(0, "7/12")) + Frame23("TPOS", TextBody(0, "2/2"))
                       + Frame23("TYER", TextBody(0, "2005")) + Frame23("TCMP", TextBody(0, "1"))),
         numbers(9, 1, 1980, false), "タグの曲名", 7, 2, 2005, true},
        {"a track tag only", mp3::Tag(3, Frame23("TRCK", TextBody(0, "5"))) + mp3::Frames(8), numbers(6, 3, 1990, false),
         "データベースの曲名", 5, 3, 1990, false},
        {"none anywhere", mp3::Frames(8), numbers(0, 0, 0, false), "データベースの曲名", 0, 0, 0, false},
    };
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "iTunesCDB" : "iTunesDB");
        TempDir dir;
        std::vector<ipod::Track> tracks;
        for (const Case& c : cases) {
            ipod::Track track = c.track;
            track.path = "iPod_Control/Music/F00/" + std::to_string(tracks.size()) + ".mp3";
            dir.Write(track.path, c.file);
            tracks.push_back(track);
        }
        ASSERT_TRUE(ipod::MakeDatabase(dir.Path(), tracks, {}, compressed));
        CSongList list;
        list.Search(dir.Path(), nullptr);
        ASSERT_EQ(list.GetLibraryProblem(), "");
        std::map<std::string, const CSongInfo*> byName;
        for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
            byName[song->GetFileName()] = song;
        ASSERT_EQ(byName.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const CSongInfo& song = *byName.at(std::to_string(i) + ".mp3");
            EXPECT_EQ(song.GetTitle(), c.title);
            EXPECT_EQ(song.GetTrack(), c.number);
            EXPECT_EQ(song.GetDisc(), c.disc);
            EXPECT_EQ(song.GetYear(), c.year);
            EXPECT_EQ(song.IsCompilation(), c.compilation);
        }
    }
}

// Paths differing only in letter case name one file on FAT: one song, the
// later entry's facts kept, both entries of a playlist pointing at it.
TEST(IPodLibrary, EntriesOfOneFileAreOneSong)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeDatabase(dir.Path(),
                                   {{"iPod_Control/Music/F00/AAAA.mp3", "前", "", "", "", "", 1, 1, 0, 0},
                                    {"iPod_Control/Music/F01/BBBB.mp3", "別", "", "", "", "", 0, 0, 0, 0},
                                    {"iPod_Control/Music/f00/aaaa.MP3", "後", "", "", "", "", 4, 2, 0, 0}},
                                   {{"二度", {0, 1, 2}}}));
    const IPodLibrary library = ReadIPodLibrary(dir.Path());
    ASSERT_EQ(library.songs.size(), 2u);
    const LibrarySong* song = library.Find("IPOD_CONTROL/MUSIC/F00/AAAA.MP3");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(LibraryFacts(library, *song).title, "後");
    EXPECT_EQ(song->rating, 4u);
    EXPECT_EQ(LibraryFacts(library, *song).playlists, Names{"二度"});
    ASSERT_EQ(library.playlists.size(), 1u);
    EXPECT_EQ(library.playlists[0].songs, (std::vector<uint32_t>{0, 1, 0}));
}

// The index alone, growing from nothing past many keys.
TEST(IPodLibrary, IndexFindsEveryKeyItWasGiven)
{
    LibraryIndex index;
    EXPECT_EQ(index.Lookup("a"), LibraryIndex::kNone);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(index.Add("ipod_control/music/f" + std::to_string(i % 50) + "/" + std::to_string(i) + ".mp3"),
                  LibraryIndex::kNone);
    EXPECT_EQ(index.Add("ipod_control/music/f7/1007.mp3"), 1007u);
    EXPECT_EQ(index.Size(), 5000u);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(index.Lookup("ipod_control/music/f" + std::to_string(i % 50) + "/" + std::to_string(i) + ".mp3"), i);
    EXPECT_EQ(index.Lookup("ipod_control/music/f7/1007.mp"), LibraryIndex::kNone);
    EXPECT_EQ(index.Lookup(""), LibraryIndex::kNone);
}

// Searching one folder of the iPod: playlist entries elsewhere on it are
// neither found nor missing; the gone file of that folder is missing.
TEST(IPodLibrary, SearchOfOneFolderOfTheIPod)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    std::filesystem::create_directories(tree.music + "/F03");
    for (const char* folder : {"/F01", "/F03"}) {
        SCOPED_TRACE(folder);
        CSongList list;
        list.Search(tree.music + folder, nullptr);
        const std::vector<SongPlaylist>& playlists = list.GetPlaylists();
        ASSERT_EQ(playlists.size(), 2u);
        const bool f01 = std::string(folder) == "/F01";
        EXPECT_EQ(playlists[0].songs.size(), f01 ? 1u : 0u);
        EXPECT_EQ(playlists[0].missing,
                  f01 ? Names{} : Names{tree.dir.Path() + "/iPod_Control/Music/F03/GONE.mp3"});
        EXPECT_EQ(playlists[1].songs.size(), f01 ? 1u : 0u);
        EXPECT_TRUE(playlists[1].missing.empty());
    }
}

TEST(IPodLibrary, WithoutDatabase)
{
    // A plain folder: nothing to read, nothing to say. An iPod without its
    // database: the songs as their files tell them, and why.
    for (const bool onIPod : {false, true}) {
        SCOPED_TRACE(onIPod);
        TempDir dir;
        const std::string folder = dir.Path() + (onIPod ? "/iPod_Control/Music/F00" : "/Music");
        dir.Write((onIPod ? "iPod_Control/Music/F00" : "Music") + std::string("/ABCD.mp3"), mp3::Frames(8));
        CSongList list;
        list.Search(dir.Path(), nullptr);
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.GetLibraryProblem().empty(), !onIPod) << list.GetLibraryProblem();
        EXPECT_TRUE(list.GetPlaylists().empty());
        EXPECT_EQ(list.GetFirst()->GetRating(), 0u);
        EXPECT_EQ(list.GetFirst()->GetTitle(), "");
    }
}

} // namespace

namespace {

// The search of tree with its database file holding bytes: whatever they
// are, the songs are listed from their files.
std::unique_ptr<CSongList> SearchWithDatabase(const IPodTree& tree, const std::string& database,
                                              const std::string& bytes)
{
    WriteFile(database, bytes);
    auto list = std::make_unique<CSongList>();
    list->Search(tree.music, nullptr);
    EXPECT_EQ(list->GetCount(), 3);
    return list;
}

// Every damaged database leaves the songs listed from their files; the
// search says at most once why it could not read it.
TEST(IPodLibrary, DamagedDatabasesLeaveTheSearchWhole)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    const std::string database = tree.dir.Path() + "/iPod_Control/iTunes/iTunesDB";
    const std::string whole = ReadFile(database);
    ASSERT_GT(whole.size(), 1000u);
    std::vector<std::pair<std::string, std::string>> cases;
    for (const size_t cut : {size_t(0), size_t(12), whole.size() / 10, whole.size() / 2, whole.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
    // Every record's header and total sizes, lying: zero (a record that is
    // its own successor, a loop), one, past the end, and huge.
    for (const char* tag : {"mhbd", "mhsd", "mhlt", "mhit", "mhod", "mhlp", "mhyp", "mhip"}) {
        const size_t at = whole.find(tag);
        if (at == std::string::npos)
            continue;
        for (const size_t field : {size_t(4), size_t(8)})
            for (const uint32_t value : {0u, 1u, static_cast<uint32_t>(whole.size()), 0xFFFFFFF0u}) {
                std::string bytes = whole;
                Put32(bytes, at + field, value);
                cases.emplace_back(std::string(tag) + "+" + std::to_string(field) + "=" + std::to_string(value),
                                   bytes);
            }
    }
    // A record whose size leads back to the start of the database.
    {
        std::string bytes = whole;
        const size_t at = whole.find("mhsd");
        Put32(bytes, at + 8, static_cast<uint32_t>(-static_cast<int64_t>(at)));
        cases.emplace_back("loop back", bytes);
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::unique_ptr<CSongList> list = SearchWithDatabase(tree, database, bytes);
        for (const SongPlaylist& playlist : list->GetPlaylists())
            for (const CSongInfo* song : playlist.songs)
                EXPECT_NE(song, nullptr);
    }
}

// A compressed database whose stream is cut, altered or missing is not read
// at all; the songs stay listed and the reason is said.
TEST(IPodLibrary, DamagedCompressedDatabases)
{
    IPodTree tree(true);
    ASSERT_TRUE(tree.made);
    const std::string database = tree.itunes + "/iTunesCDB";
    const std::string whole = ReadFile(database);
    const uint32_t header = static_cast<uint8_t>(whole[4]) | static_cast<uint8_t>(whole[5]) << 8;
    ASSERT_GT(whole.size(), header + 100u);
    std::string altered = whole;
    altered[header + 60] = static_cast<char>(altered[header + 60] ^ 0x55);
    std::string plain = whole.substr(0, header);
    Put32(plain, 8, header);
    const std::pair<const char*, std::string> cases[] = {
        {"cut", whole.substr(0, whole.size() - 40)},
        {"altered", altered},
        {"no stream", plain},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::unique_ptr<CSongList> list = SearchWithDatabase(tree, database, bytes);
        EXPECT_EQ(list->GetLibraryProblem(), "iTunesCDB が壊れています");
        EXPECT_TRUE(list->GetPlaylists().empty());
        EXPECT_EQ(list->GetFirst()->GetRating(), 0u);
    }
}

} // namespace
