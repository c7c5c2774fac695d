// The iPod's own database, as libgpod writes it: read back whole, matched to
// the song files across letter case, filling only what the files' tags leave
// empty.
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "library/IPodLibrary.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

using Names = std::vector<std::string>;

using ipod::kAdded;
using ipod::kPlayed;

struct IPodTree {
    TempDir dir;
    std::string music = dir.Path() + "/iPod_Control/Music";
    bool made = ipod::MakeSampleIPod(dir.Path());
};

TEST(IPodLibrary, ReadsWhatLibgpodWrote)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    const IPodLibrary library = ReadIPodLibrary(tree.music + "/F01");
    EXPECT_EQ(library.root, tree.dir.Path());
    EXPECT_EQ(library.problem, "");
    ASSERT_EQ(library.songs.size(), 4u);
    const SongFacts& song = library.songs.at("ipod_control/music/f01/dmfi.mp3");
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
    EXPECT_EQ(library.songs.at("ipod_control/music/f02/zcvo.mp3").lastPlayed, 0);
    ASSERT_EQ(library.playlists.size(), 2u);
    EXPECT_EQ(library.playlists[0].name, "お気に入り");
    EXPECT_EQ(library.playlists[0].paths, (Names{"iPod_Control/Music/F01/DMFI.mp3", "iPod_Control/Music/F00/AAAA.mp3",
                                                 "iPod_Control/Music/F03/GONE.mp3"}));
    EXPECT_EQ(library.playlists[1].name, "ドライブ");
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

// Writes a 32-bit little-endian value at offset.
void Put32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4 && offset + static_cast<size_t>(i) < bytes.size(); ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Every damaged database leaves the songs listed from their files; the
// search says at most once why it could not read it.
TEST(IPodLibrary, DamagedDatabasesLeaveTheSearchWhole)
{
    IPodTree tree;
    ASSERT_TRUE(tree.made);
    const std::string database = tree.dir.Path() + "/iPod_Control/iTunes/iTunesDB";
    std::string whole;
    {
        std::ifstream in(database, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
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
        {
            std::ofstream out(database, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        CSongList list;
        list.Search(tree.music, nullptr);
        EXPECT_EQ(list.GetCount(), 3);
        for (const SongPlaylist& playlist : list.GetPlaylists())
            for (const CSongInfo* song : playlist.songs)
                EXPECT_NE(song, nullptr);
    }
}

} // namespace
