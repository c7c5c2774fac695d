// One backup run as both front ends drive it: the playlists after the copies,
// a stop before the start, progress as a value, and a copy given up.
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/BackupRun.h"
#include "backup/CopyCatalogue.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Three songs searched from src/, all selected, grouped by artist, with a
// playlist of two of them; the destination dst/ exists.
class Collection {
public:
    Collection()
    {
        m_dir.Write("src/F00/AAAA.mp3", mp3::Song("One", "A", "X", "Pop"));
        m_dir.Write("src/F01/BBBB.mp3", mp3::Song("Two", "B", "X", "Pop"));
        m_dir.Write("src/F02/CCCC.mp3", mp3::Song("Three", "B", "X", "Pop", 40));
        m_list.Search(m_dir.Path() + "/src", nullptr);
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext()) {
            song->SetMark(MARK_SELECTED, 1);
            ++request.songCount;
            request.totalSize += song->GetFileSize();
        }
        BuildGroups(m_list, groups, SONG_CATEGORY_ARTIST);
        fs::create_directory(Destination());
        request.destination = Destination();
        playlists.push_back({"Mix", {Song("F02/CCCC.mp3"), Song("F00/AAAA.mp3")}, {}});
    }

    std::string Destination() const { return m_dir.Path() + "/dst"; }
    CSongInfo* Song(const std::string& file)
    {
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext())
            if (song->GetFilePath() == m_dir.Path() + "/src/" + file)
                return song;
        return nullptr;
    }
    // Every entry below the destination but its catalogue.
    std::set<std::string> Entries() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(Destination()))
            if (!entry.path().filename().string().starts_with(kCatalogueName))
                found.insert(fs::relative(entry.path(), Destination()).string());
        return found;
    }

    BackupRequest request;
    SongGroupList groups;
    std::vector<SongPlaylist> playlists;

private:
    TempDir m_dir;
    CSongList m_list;
};

TEST(BackupRun, CopiesThenWritesThePlaylistsUnlessStopped)
{
    Collection songs;
    songs.request.playlists = 1;
    BackupResult result;
    BackupRun run(songs.request, result, songs.groups, songs.playlists);
    run.Execute();
    EXPECT_EQ(result.copied, 3);
    ASSERT_TRUE(result.playlists);
    EXPECT_EQ(result.playlists->written, std::vector<std::string>{songs.Destination() + "/Mix.m3u8"});
    EXPECT_EQ(result.playlists->problem, "");
    EXPECT_EQ(songs.Entries(), (std::set<std::string>{"A", "A/AAAA.mp3", "B", "B/BBBB.mp3", "B/CCCC.mp3",
                                                      "Mix.m3u8"}));
    // The progress a front end shows is whole once the run is; the file
    // written last was the playlist.
    const BackupProgress done = run.Progress();
    EXPECT_EQ(done.songsDone, 3);
    EXPECT_EQ(done.songs, 3);
    EXPECT_EQ(done.bytesDone, songs.request.totalSize);
    EXPECT_EQ(done.fileInHand, "Mix.m3u8");
    EXPECT_EQ(done.fileBytes, fs::file_size(songs.Destination() + "/Mix.m3u8"));
    EXPECT_EQ(done.fileBytesDone, done.fileBytes);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.notTried, 0);

    // A stop before the start (a signal during the search) touches nothing:
    // no copy, no playlist, not even the destination's catalogue.
    Collection stopped;
    stopped.request.playlists = 1;
    BackupResult untouched;
    BackupRun idle(stopped.request, untouched, stopped.groups, stopped.playlists);
    idle.StopFlag() = 1;
    idle.Execute();
    EXPECT_EQ(untouched.processed.load(), 0);
    EXPECT_TRUE(untouched.stopped);
    EXPECT_EQ(untouched.notTried, 3);
    EXPECT_FALSE(untouched.playlists);
    EXPECT_TRUE(fs::is_empty(stopped.Destination()));
}

// The disk fills up at the second copy: the run ends there, and no playlist
// is written after it, as after a stop.
class FillingDisk : public PosixFileLayer {
protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        if (offset == 0 && ++m_copies == 2) {
            writeFailed = true;
            return -ENOSPC;
        }
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }

private:
    int m_copies = 0;
};

TEST(BackupRun, ADestinationThatFillsUpEndsTheRunWithoutPlaylists)
{
    Collection songs;
    songs.request.playlists = 1;
    BackupResult result;
    FillingDisk files;
    BackupRun run(songs.request, result, songs.groups, songs.playlists, &files);
    run.Execute();
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.processed.load(), 2);
    EXPECT_FALSE(result.stopReason.empty());
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.notTried, 1);
    EXPECT_FALSE(result.playlists);
    EXPECT_EQ(songs.Entries(), (std::set<std::string>{"A", "A/AAAA.mp3", "B"}));
}

// Hangs in the second slice of a copy (a source read that does not return)
// until released; temporary files are named, so the test can see them.
class StalledFiles : public PosixFileLayer {
public:
    std::atomic<int32_t> slices{0};
    std::atomic<bool> released{false};

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t, bool& writeFailed) override
    {
        if (++slices == 2)
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PosixFileLayer::CopySlice(in, out, offset, 4096, writeFailed);
    }
    int OpenUnnamed(int) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// Names from tags and playlists are visible names (no leading dot, no
// blanks at their ends), and every playlist line is a path a player reads.
TEST(BackupRun, NamesAreVisibleAndPlaylistLinesArePaths)
{
    TempDir dir;
    dir.Write("src/F00/AAAA.mp3", mp3::Song(" Space Oddity ", ".38 Special", "X", "Pop"));
    dir.Write("src/F01/BBBB.mp3", mp3::Song("#41", "#1 Dads", "X", "Pop"));
    CSongList list;
    list.Search(dir.Path() + "/src", nullptr);
    std::vector<CSongInfo*> songs;
    for (CSongInfo* song = list.GetFirst(); song; song = list.GetNext()) {
        song->SetMark(MARK_SELECTED, 1);
        songs.push_back(song);
    }
    ASSERT_EQ(songs.size(), 2u);
    if (songs[0]->GetTitle() == "#41")
        std::swap(songs[0], songs[1]); // songs[1] is "#41"
    SongGroupList groups;
    BuildGroups(list, groups, SONG_CATEGORY_ARTIST);
    BackupRequest request;
    request.destination = dir.Path() + "/dst";
    request.nameByTitle = 1;
    request.playlists = 1;
    fs::create_directory(request.destination);
    const std::vector<SongPlaylist> playlists = {{"..", {songs[1], songs[0]}, {}}, {" Trip ", {songs[1]}, {}}};
    BackupResult result;
    BackupRun run(request, result, groups, playlists);
    run.Execute();
    EXPECT_EQ(result.copied, 2);
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(request.destination))
        if (!entry.path().filename().string().starts_with(kCatalogueName))
            names.insert(fs::relative(entry.path(), request.destination).string());
    EXPECT_EQ(names, (std::set<std::string>{"_38 Special", "_38 Special/Space Oddity.mp3", "#1 Dads",
                                            "#1 Dads/#41.mp3", "__.m3u8", "Trip.m3u8"}));
    std::ifstream trip(request.destination + "/Trip.m3u8", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(trip), {}), "#EXTM3U\n#EXTINF:-1,#1 Dads - #41\n./#1 Dads/#41.mp3\n");
}

TEST(BackupRun, AGivenUpCopyStuckInARead_IsRemovedOnceAfterTheGrace)
{
    Collection songs;
    songs.request.playlists = 1;
    BackupResult result;
    StalledFiles files;
    BackupRun run(songs.request, result, songs.groups, songs.playlists, &files);
    std::thread worker([&] { run.Execute(); });
    while (files.slices.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Within the song, progress tells the copy in hand's bytes: one slice
    // (the whole of a song this small).
    const BackupProgress inHand = run.Progress();
    const uint64_t size = songs.Song("F00/AAAA.mp3")->GetFileSize();
    EXPECT_EQ(inHand.songsDone, 0);
    EXPECT_EQ(inHand.fileInHand, "AAAA.mp3");
    EXPECT_EQ(inHand.fileBytesDone, std::min<uint64_t>(4096, size));
    EXPECT_EQ(inHand.fileBytes, size);
    EXPECT_FALSE(run.RemoveStalledCopy()); // nothing given up yet
    run.GiveUp();
    EXPECT_TRUE(run.Stopped());
    EXPECT_FALSE(run.RemoveStalledCopy()); // within the grace the copy may still let go itself
    bool removed = false;
    for (int i = 0; i < 400 && !removed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        removed = run.RemoveStalledCopy();
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(run.RemoveStalledCopy()); // once
    // Its temporary file is gone while the read still hangs.
    EXPECT_EQ(songs.Entries(), std::set<std::string>{"A"});
    files.released = true;
    worker.join();
    // The copy given up is not counted, and a stopped run writes no playlist.
    EXPECT_EQ(result.processed.load(), 0);
    EXPECT_FALSE(result.playlists);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.notTried, 3);
    EXPECT_EQ(songs.Entries(), std::set<std::string>{"A"});
}

} // namespace
