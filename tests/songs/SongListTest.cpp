// The folder scan and the song list it fills.
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "TooDeepFolder.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Recorder : ISongFoundListener {
    std::vector<std::string> paths;
    std::function<void(size_t)> onFound;
    void OnSongFound(CSongInfo* song) override
    {
        paths.push_back(song->GetFilePath());
        if (onFound)
            onFound(paths.size());
    }
};

std::vector<std::string> ListedPaths(CSongList& list)
{
    std::vector<std::string> paths;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        CSongInfo* song = i == 0 ? list.GetFirst() : list.GetNext();
        EXPECT_NE(song, nullptr);
        if (song)
            paths.push_back(song->GetFilePath());
    }
    return paths;
}

// The order the scan must give: depth first, each folder in directory order,
// a subfolder's songs at the place of its entry.
void ExpectedOrder(const std::string& folder, std::vector<std::string>& out)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = folder + "/" + entry.path().filename().string();
        if (entry.is_directory())
            ExpectedOrder(path, out);
        else
            out.push_back(path);
    }
}

const std::string kSong = mp3::Song("Title", "Artist", "Album", "Rock");

TEST(SongList, EmptyListAndIteration)
{
    CSongList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);

    TempDir dir;
    dir.Write("one/a.mp3", kSong);
    EXPECT_EQ(list.Search(dir.Path() + "/one", nullptr), 1);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_NE(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);

    for (const char* name : {"b.mp3", "c.mp3"})
        dir.Write(std::string("one/") + name, kSong);
    list.Search(dir.Path() + "/one", nullptr);
    ASSERT_EQ(list.GetCount(), 3);
    CSongInfo* first = list.GetFirst();
    CSongInfo* second = list.GetNext();
    CSongInfo* third = list.GetNext();
    EXPECT_TRUE(first && second && third && first != second && second != third && first != third);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetFirst(), first);
}

TEST(SongList, MissingRootGivesNothing)
{
    CSongList list;
    Recorder recorder;
    EXPECT_EQ(list.Search("/nonexistent/folder", &recorder), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_TRUE(recorder.paths.empty());

    TempDir dir;
    const std::string file = dir.Write("plain.mp3", kSong);
    EXPECT_EQ(list.Search(file, &recorder), 1); // a file is not a folder
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(SongList, WhichFilesAreTaken)
{
    TempDir dir;
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"SONG.MP3", true},       {"song.Mp3", true},      {".mp3", true},          {"曲.mp3", true},
        {"song.mp3x", false},     {"song.mp3.txt", false}, {"song.mp2", false},     {"mp3", false},
        {"song", false},
    };
    for (const auto& c : cases)
        dir.Write(std::string("tree/") + c.name, kSong);
    // Not songs of the collection: a podcast, and an AppleDouble companion.
    dir.Write("tree/podcast.mp3", mp3::Song("Episode", "Host", "Show", "Podcast"));
    dir.Write("tree/._SONG.MP3", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(4000, '\0'));
    // Files that cannot be opened or are not audio are still songs.
    dir.Write("tree/empty.mp3", "");
    dir.Write("tree/text.mp3", "not audio at all");
    ASSERT_EQ(::mkfifo((dir.Path() + "/tree/fifo.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/nonexistent/x.mp3", (dir.Path() + "/tree/dangling.mp3").c_str()), 0);

    CSongList list;
    Recorder recorder;
    list.Search(dir.Path() + "/tree", &recorder);
    std::vector<std::string> listed = ListedPaths(list);
    EXPECT_EQ(recorder.paths, listed);
    std::vector<std::string> names;
    for (const auto& path : listed)
        names.push_back(fs::path(path).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".mp3", "SONG.MP3", "dangling.mp3", "empty.mp3", "fifo.mp3",
                                              "song.Mp3", "text.mp3", "曲.mp3"}));
    for (auto* song = list.GetFirst(); song; song = list.GetNext()) {
        if (song->GetFileName() == "fifo.mp3" || song->GetFileName() == "dangling.mp3") {
            EXPECT_EQ(song->GetFlags(), 0u);
        }
    }
}

TEST(SongList, DepthFirstInDirectoryOrder)
{
    TempDir dir;
    const std::string root = dir.Path() + "/music";
    for (const char* name : {"F00/A.mp3", "F00/B.mp3", "F01/C.mp3", "F01/deep/D.mp3", "F01/deep/deeper/E.mp3",
                             "G.mp3", "H.mp3", ".hidden/I.mp3", "F02/.J.mp3", "F03/K.mp3"})
        dir.Write(std::string("music/") + name, kSong);
    std::vector<std::string> expected;
    ExpectedOrder(root, expected);

    CSongList list;
    Recorder recorder;
    list.Search(root, &recorder);
    EXPECT_EQ(ListedPaths(list), expected);
    EXPECT_EQ(recorder.paths, expected);

    // The root is used as given: a trailing separator doubles in the paths.
    list.Search(root + "/", nullptr);
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(list.GetFirst()->GetFilePath().rfind(root + "//", 0), 0u);
    EXPECT_EQ(list.GetFirst()->GetTitle(), "Title");
}

TEST(SongList, AbortStopsBeforeTheNextEntryAtEveryLevel)
{
    TempDir dir;
    const std::string root = dir.Path() + "/music";
    for (const char* name : {"a/1.mp3", "a/b/2.mp3", "a/b/c/3.mp3", "a/b/c/4.mp3", "a/b/5.mp3", "a/6.mp3", "7.mp3",
                             "d/8.mp3"})
        dir.Write(std::string("music/") + name, kSong);
    std::vector<std::string> all;
    ExpectedOrder(root, all);

    for (size_t stopAfter = 1; stopAfter <= all.size(); ++stopAfter) {
        CSongList list;
        Recorder recorder;
        recorder.onFound = [&](size_t found) {
            if (found == stopAfter)
                list.m_bAbort = 1;
        };
        EXPECT_EQ(list.Search(root, &recorder), 1);
        const std::vector<std::string> expected(all.begin(), all.begin() + static_cast<ptrdiff_t>(stopAfter));
        EXPECT_EQ(ListedPaths(list), expected) << "stopped after " << stopAfter;
        EXPECT_EQ(recorder.paths, expected);
    }
}

TEST(SongList, SecondSearchReplacesTheFirst)
{
    TempDir dir;
    dir.Write("first/a.mp3", kSong);
    dir.Write("first/b.mp3", kSong);
    dir.Write("second/c.mp3", kSong);
    CSongList list;
    list.Search(dir.Path() + "/first", nullptr);
    ASSERT_EQ(list.GetCount(), 2);
    list.Search(dir.Path() + "/second", nullptr);
    EXPECT_EQ(ListedPaths(list), std::vector<std::string>{dir.Path() + "/second/c.mp3"});
    list.Search(dir.Path() + "/none", nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(SongList, LinksAreWalkedButNoFolderTwice)
{
    TempDir dir;
    const std::string root = dir.Path() + "/music";
    dir.Write("music/a/1.mp3", kSong);
    dir.Write("music/b/2.mp3", kSong);
    dir.Write("elsewhere/3.mp3", kSong);
    const auto link = [&](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), (root + "/" + at).c_str()), 0) << at;
    };
    link("..", "a/up");                          // a cycle back to the root
    link(root + "/a", "b/again");                // a second way into a
    link(dir.Path() + "/elsewhere", "outside");  // a folder outside the tree
    link(root, "self");

    CSongList list;
    list.Search(root, nullptr);
    std::vector<std::string> names;
    for (const auto& path : ListedPaths(list))
        names.push_back(fs::path(path).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.mp3", "2.mp3", "3.mp3"}));
}

// A folder the walk cannot open is named with the reason, whichever way the
// songs are read; its songs are missing and the rest are listed. Folders
// left out on purpose (excluded, met again through a link) are not named.
TEST(SongList, FoldersThatCannotBeOpenedAreNamedWithTheReason)
{
    TempDir dir;
    const std::string root = dir.Path() + "/music";
    dir.Write("music/a/1.mp3", kSong);
    dir.Write("music/z/2.mp3", kSong);
    dir.Write("music/dest/copy.mp3", kSong);
    dir.Write("music/closed/3.mp3", kSong);
    ASSERT_EQ(::symlink("..", (root + "/a/up").c_str()), 0);
    const TooDeepFolder deep(root, "deep", kSong);
    std::vector<std::string> expected{deep.Path() + " : フォルダを開けません (File name too long)"};
    // Root opens a folder of mode 000; anyone else is refused.
    std::vector<std::string> names{"1.mp3", "2.mp3"};
    if (::geteuid() == 0)
        names.push_back("3.mp3");
    else
        expected.push_back(root + "/closed : フォルダを開けません (Permission denied)");
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());

    for (const int readsInFlight : {1, 16}) {
        SCOPED_TRACE(readsInFlight);
        CSongList list;
        list.SetReadsInFlight(readsInFlight, true);
        list.ExcludeFolder(root + "/dest");
        ASSERT_EQ(::chmod((root + "/dest").c_str(), 0), 0);
        ASSERT_EQ(::chmod((root + "/closed").c_str(), 0), 0);
        list.Search(root, nullptr);
        ::chmod((root + "/dest").c_str(), 0755);
        ::chmod((root + "/closed").c_str(), 0755);
        std::vector<std::string> said;
        for (const UnreadableFolder& folder : list.GetUnreadable())
            said.push_back(folder.path + " : " + folder.reason);
        std::sort(said.begin(), said.end());
        EXPECT_EQ(said, expected);
        std::vector<std::string> listed;
        for (const auto& path : ListedPaths(list))
            listed.push_back(fs::path(path).filename().string());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names);

        // The next search starts with none.
        list.Search(root + "/z", nullptr);
        EXPECT_TRUE(list.GetUnreadable().empty());
    }
}

// A collection with everything a search meets: nested folders, links and a
// link cycle, MP3 and MP4 songs, podcasts, AppleDouble files, junk, and
// entries that cannot be read.
std::string MixedCollection(const TempDir& dir)
{
    const std::string root = dir.Path() + "/music";
    for (int folder = 0; folder < 12; ++folder) {
        for (int song = 0; song < 20; ++song) {
            const std::string base = "music/F" + std::to_string(folder) + (folder % 3 == 0 ? "/deep/er/" : "/")
                + std::to_string(song);
            const std::string title = "Song " + std::to_string(folder * 100 + song);
            if (song % 7 == 3)
                dir.Write(base + ".mp3", mp3::Song(title, "Host", "Show", "Podcast"));
            else if (song % 5 == 1)
                dir.Write(base + ".m4a", mp4::TaggedSong(title, "Artist", "Album", song % 10 == 1 ? "Podcast" : "Pop"));
            else if (song % 11 == 4)
                dir.Write(base + ".mp3", "junk");
            else
                dir.Write(base + ".mp3", mp3::Song(title, "Artist", "Album", "Rock", 2 + song % 5));
        }
        dir.Write("music/F" + std::to_string(folder) + "/._0.mp3", "\x00\x05\x16\x07 AppleDouble");
    }
    EXPECT_EQ(::symlink("..", (root + "/F1/up").c_str()), 0);
    EXPECT_EQ(::symlink((root + "/F2").c_str(), (root + "/F4/again").c_str()), 0);
    EXPECT_EQ(::symlink("/nonexistent", (root + "/F5/dangling.mp3").c_str()), 0);
    EXPECT_EQ(::mkfifo((root + "/F6/fifo.mp3").c_str(), 0600), 0);
    fs::create_directories(root + "/F7/folder.mp3");
    dir.Write("music/F7/folder.mp3/inside.m4a", mp4::TaggedSong("Inside", "Artist", "Album", "Pop"));
    return root;
}

struct Listed {
    std::vector<std::string> paths, reported, titles;
};

// With always, reads ahead one song at a time from the first file on, as a
// search of a slow device does; else as the files of the page cache are read.
Listed SearchWith(const std::string& root, int readsInFlight, bool always = true)
{
    CSongList list;
    list.SetReadsInFlight(readsInFlight, always);
    Recorder recorder;
    EXPECT_EQ(list.Search(root, &recorder), 1);
    Listed listed{ListedPaths(list), recorder.paths, {}};
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        listed.titles.push_back(song->GetTitle() + "|" + std::to_string(song->GetFlags()) + "|"
                                + std::to_string(static_cast<int>(song->GetFormat())));
    return listed;
}

// Reading ahead changes nothing but the speed: the same songs, facts and
// reports, in the same order, as one file at a time.
TEST(SongList, ReadingAheadListsWhatOneAtATimeLists)
{
    TempDir dir;
    const std::string root = MixedCollection(dir);
    const Listed one = SearchWith(root, 1);
    EXPECT_GT(one.paths.size(), 150u);
    EXPECT_EQ(one.reported, one.paths);
    for (const int readsInFlight : {2, 3, kReadsInFlight, 64}) {
        for (const bool always : {true, false}) {
            const Listed ahead = SearchWith(root, readsInFlight, always);
            EXPECT_EQ(ahead.paths, one.paths) << readsInFlight << always;
            EXPECT_EQ(ahead.reported, one.paths) << readsInFlight << always;
            EXPECT_EQ(ahead.titles, one.titles) << readsInFlight << always;
        }
    }
}

// An abort at any point, with files still being analysed ahead, keeps what
// was reported and nothing else.
TEST(SongList, AbortWhileReadingAhead)
{
    TempDir dir;
    const std::string root = MixedCollection(dir);
    const Listed all = SearchWith(root, 1);
    for (size_t stopAfter = 1; stopAfter <= all.paths.size(); stopAfter += 7) {
        CSongList list;
        list.SetReadsInFlight(kReadsInFlight, true);
        Recorder recorder;
        recorder.onFound = [&](size_t found) {
            if (found == stopAfter)
                list.m_bAbort = 1;
        };
        list.Search(root, &recorder);
        const std::vector<std::string> expected(all.paths.begin(), all.paths.begin() + static_cast<ptrdiff_t>(stopAfter));
        EXPECT_EQ(ListedPaths(list), expected) << "stopped after " << stopAfter;
        EXPECT_EQ(recorder.paths, expected) << "stopped after " << stopAfter;
    }
    // An abort from another thread, whenever it lands, ends the search
    // cleanly (run under the sanitizers, this is a race check).
    CSongList list;
    list.SetReadsInFlight(kReadsInFlight, true);
    std::thread stopper([&] { list.m_bAbort = 1; });
    list.Search(root, nullptr);
    stopper.join();
    EXPECT_LE(list.GetCount(), static_cast<int32_t>(all.paths.size()));
}

} // namespace
