// Databases valid in every record but shaped to cost far more than their
// bytes: many playlists sharing songs, long names, floods of bare song
// records, Play Counts claiming many entries. Each is read in time linear in
// its records and memory bounded by what an iPod holds, a stop ends the
// reading, and the search stays whole.
#include "DatabaseBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "library/ITunesDb.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

namespace {

constexpr uint32_t kSongs = 20;

std::string SongPath(uint32_t i)
{
    char path[64];
    std::snprintf(path, sizeof path, "iPod_Control/Music/F00/S%02u.mp3", i);
    return path;
}

// The 20 songs of every iPod here, ids 1 to 20, titled by the database.
itdb::Run Songs()
{
    itdb::Run run{.bytes = {}, .count = 1, .records = kSongs};
    for (uint32_t i = 0; i < kSongs; ++i)
        run.bytes += itdb::Song(i + 1, SongPath(i), "曲" + std::to_string(i));
    return run;
}

std::vector<uint32_t> EverySong()
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < kSongs; ++i)
        ids.push_back(i + 1);
    return ids;
}

// count playlists of every song, named by name(p).
itdb::Run Playlists(uint32_t count, const std::function<std::string(uint32_t)>& name)
{
    itdb::Run run{.bytes = {}, .count = 1, .records = count};
    for (uint32_t p = 0; p < count; ++p)
        run.bytes += itdb::Playlist(name(p), EverySong());
    return run;
}

// An iPod of the 20 songs' files (untagged) with database as its iTunesCDB
// and Play Counts beside it.
struct IPod {
    IPod(const std::string& database, const std::string& playCounts = {})
    {
        for (uint32_t i = 0; i < kSongs; ++i)
            dir.Write(SongPath(i), mp3::Frames(8));
        dir.Write("iPod_Control/iTunes/iTunesDB", "");
        dir.Write("iPod_Control/iTunes/iTunesCDB", database);
        if (!playCounts.empty())
            dir.Write("iPod_Control/iTunes/Play Counts", playCounts);
    }
    std::string Music() const { return dir.Path() + "/iPod_Control/Music"; }

    TempDir dir;
};

// The songs of a search by file name.
std::map<std::string, const CSongInfo*> ByName(CSongList& list)
{
    std::map<std::string, const CSongInfo*> byName;
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        byName[song->GetFileName()] = song;
    return byName;
}

// Many playlists of the same songs: each song lists each name once, in the
// database's order, and every song's list shares the one table of names.
TEST(HostileDatabase, ManyPlaylistsSharingSongs)
{
    struct Case {
        const char* name;
        uint32_t playlists;
        uint32_t names; // distinct ones; playlist p is named after p % names
        size_t nameBytes;
    };
    const Case cases[] = {
        {"30,000 playlists of 10,000 names", 30000, 10000, 8},
        {"2,000 playlists with names of 1,000 bytes", 2000, 2000, 1000},
        {"5,000 playlists of one name", 5000, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto Name = [&](uint32_t p) {
            const std::string number = std::to_string(p % c.names);
            return std::string(c.nameBytes - std::min(c.nameBytes - 1, number.size()), 'n') + number;
        };
        const IPod ipod(itdb::Database({Songs()}, {Playlists(c.playlists, Name)}, true));
        CSongList list;
        list.Search(ipod.Music(), nullptr);
        EXPECT_EQ(list.GetLibraryProblem(), "");
        ASSERT_EQ(list.GetCount(), static_cast<int32_t>(kSongs));
        ASSERT_EQ(list.GetPlaylists().size(), c.playlists);
        EXPECT_EQ(list.GetPlaylists().back().songs.size(), kSongs);
        EXPECT_EQ(list.GetPlaylists().back().name, Name(c.playlists - 1));
        const auto songs = ByName(list);
        const SharedTexts& first = songs.at("S00.mp3")->GetPlaylists();
        const SharedTexts& last = songs.at("S19.mp3")->GetPlaylists();
        ASSERT_EQ(first.size(), c.names);
        EXPECT_EQ(first[0], Name(0));
        EXPECT_EQ(first[c.names - 1], Name(c.names - 1));
        EXPECT_EQ(first, last);
        // One string for all songs, not a copy each.
        EXPECT_EQ(&first[c.names - 1], &last[c.names - 1]);
        EXPECT_EQ(songs.at("S07.mp3")->GetTitle(), "曲7");
    }
}

// Runs read in a child process whose address space may grow by at most
// budget bytes; true when read returned true. Under the sanitizers, whose
// shadow memory takes terabytes of address space, the budget is not set and
// only the outcome is checked.
bool WithinMemory(size_t budget, const std::function<bool()>& read)
{
    const pid_t child = ::fork();
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // One arena: each thread's own would take 64 MiB of address space.
        ::mallopt(M_ARENA_MAX, 1);
        size_t pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlimit limit{pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + budget, RLIM_INFINITY};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
#else
        (void)budget;
#endif
        ::_exit(read() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a search of ipod must end with, checked where it ran.
bool SearchGives(const IPod& ipod, const std::string& problem, uint32_t plays)
{
    CSongList list;
    list.SetReadsInFlight(1);
    list.Search(ipod.Music(), nullptr);
    bool plain = true;
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        plain = plain && song->GetPlayCount() == plays;
    if (list.GetLibraryProblem() != problem || list.GetCount() != static_cast<int32_t>(kSongs) || !plain) {
        std::fprintf(stderr, "problem \"%s\", %d songs\n", list.GetLibraryProblem().c_str(), list.GetCount());
        return false;
    }
    return true;
}

// Millions of bare song records pack into a small iTunesCDB. Past the cap
// the database is unreadable, said once; within it the buffer is had once
// and the records hold nothing. Either way the reading stays within twice the
// cap, and the songs are listed.
TEST(HostileDatabase, SongRecordFloodStaysWithinMemory)
{
    const uint64_t bare = itdb::BareSong().size();
    struct Case {
        const char* name;
        uint64_t records;
        const char* problem;
    };
    const Case cases[] = {
        {"past the cap", kMaxDatabaseUnpacked / bare + 1000, "iTunesCDB が大きすぎます"},
        {"within the cap", kMaxDatabaseUnpacked / bare * 9 / 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database =
            itdb::Database({Songs(), {itdb::BareSong(), c.records}}, {Playlists(2, [](uint32_t p) { return std::to_string(p); })}, true);
        const IPod ipod(database);
        EXPECT_TRUE(WithinMemory(2 * kMaxDatabaseUnpacked, [&] { return SearchGives(ipod, c.problem, 0); }));
    }
}

// Play Counts whose header claims more entries, or longer ones, than its
// bytes or the database hold: left out, at no cost, the database read.
TEST(HostileDatabase, PlayCountsClaimingManyEntries)
{
    const std::string database = itdb::Database({Songs()}, {}, true);
    std::string counted(kSongs * 0x1C, '\0');
    counted[0] = 3;
    const std::pair<const char*, std::string> cases[] = {
        {"entries past its bytes", itdb::PlayCounts(0xFFFFFFFF, 0x1C, counted)},
        {"entries of 4 GiB", itdb::PlayCounts(kSongs, 0xFFFFFFFF, counted)},
        {"entries of another database", itdb::PlayCounts(kSongs * 1000, 0x1C, std::string(kSongs * 1000 * 0x1C, '\1'))},
    };
    for (const auto& [name, counts] : cases) {
        SCOPED_TRACE(name);
        const IPod ipod(database, counts);
        EXPECT_TRUE(WithinMemory(64 << 20, [&] { return SearchGives(ipod, "", 0); }));
    }
    // Counts that fit the database are added.
    std::string played(kSongs * 0x1C, '\0');
    for (uint32_t i = 0; i < kSongs; ++i)
        played[i * 0x1C] = 3;
    const IPod counting(database, itdb::PlayCounts(kSongs, 0x1C, played));
    EXPECT_TRUE(SearchGives(counting, "", 3));
}

// A stop set before the reading, or during the search, ends it in any shape
// with the library empty and nothing said: the search that asked is ending.
TEST(HostileDatabase, StopEndsTheReadingOfEveryShape)
{
    const auto Long = [](uint32_t p) { return std::string(1000, 'n') + std::to_string(p); };
    const std::pair<const char*, std::string> cases[] = {
        {"many playlists", itdb::Database({Songs()}, {Playlists(30000, [](uint32_t p) { return std::to_string(p % 10000); })}, true)},
        {"long names", itdb::Database({Songs()}, {Playlists(2000, Long)}, true)},
        {"song records", itdb::Database({Songs(), {itdb::BareSong(), 1000000}}, {}, true)},
        {"plain", itdb::Database({Songs()}, {Playlists(3000, Long)}, false)},
    };
    for (const auto& [name, database] : cases) {
        SCOPED_TRACE(name);
        IPodLibrary whole;
        EXPECT_EQ(ParseDatabase(database, {}, "iTunesCDB", whole), "");
        EXPECT_EQ(whole.songs.size(), kSongs);

        const std::atomic<int32_t> abort{1};
        IPodLibrary stopped;
        EXPECT_EQ(ParseDatabase(database, {}, "iTunesCDB", stopped, LibraryStop({}, &abort)), "");
        EXPECT_TRUE(stopped.songs.empty() && stopped.playlists.empty() && stopped.texts.empty());

        // The first song found stops the search, as Ctrl-C or 「中断」 would.
        struct StopAtFirst : ISongFoundListener {
            explicit StopAtFirst(CSongList& list) : list(list) {}
            void OnSongFound(CSongInfo*) override { list.m_bAbort = 1; }
            CSongList& list;
        };
        const IPod ipod(database);
        CSongList list;
        StopAtFirst stop(list);
        list.Search(ipod.Music(), &stop);
        EXPECT_EQ(list.GetLibraryProblem(), "");
        EXPECT_GE(list.GetCount(), 1);
        for (const SongPlaylist& playlist : list.GetPlaylists())
            EXPECT_EQ(playlist.songs.size() + playlist.missing.size(), kSongs);
    }
}

} // namespace
