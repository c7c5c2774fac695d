// merrowby-cli backup across runs, with the destination's catalogue: the
// collection changes, sources and copies go bad, copies are edited by the
// user, the catalogue itself is damaged or locked, two runs share a
// destination, and runs are killed at random moments. No run may remove or
// replace a file that is not the song's own copy.
#include "CliRun.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/CopyCatalogue.h"
#include "platform/Checksum.h"
#include "platform/FileLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every file below folder but the catalogue, relative, with its bytes.
std::map<std::string, std::string> Files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(kCatalogueName))
            files[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path().string());
    return files;
}

// Rewrites bytes into path in place and gives it back its modification time,
// as a failing disk would: only the bytes (or the size) change.
void Damage(const std::string& path, const std::string& bytes)
{
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string Flipped(std::string bytes, size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
}

class Collection {
public:
    Collection() { fs::create_directories(m_dir.Path() + "/music"); }
    // One title, one size: only the album (and so the bytes) differs.
    std::string Add(const std::string& file, const std::string& album, const std::string& title = "同じ曲名")
    {
        return m_dir.Write("music/" + file, mp3::Song(title, "Band", album, "Rock", 4));
    }
    std::string Music() const { return m_dir.Path() + "/music"; }
    std::string Dest() const { return m_dir.Path() + "/dst"; }
    std::string Source(const std::string& file) const { return Music() + "/" + file; }
    // Runs a backup by title into one folder; stderr into out.
    Result Backup(const std::string& options = "") const
    {
        return RunCli("backup --same-folder --name-by-title " + options + " " + Quote(Music()) + " " + Quote(Dest()),
                      true);
    }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
};

TEST(CliCatalogue, OverwriteAfterTheCollectionChangedKeepsEveryCopy)
{
    Collection c;
    c.Add("F00/A.mp3", "1");
    c.Add("F01/B.mp3", "2");
    c.Add("F02/C.mp3", "3");
    ASSERT_EQ(Counts(c.Backup().out), "3 ( 0MB );0;0;");
    const std::map<std::string, std::string> before = Files(c.Dest());
    ASSERT_EQ(before.size(), 3u);

    // A's copy holds the name B's copy would take first: only each song's
    // own copy may be replaced, so A's stays.
    fs::remove(c.Source("F00/A.mp3"));
    const Result overwritten = c.Backup("--overwrite");
    EXPECT_EQ(Counts(overwritten.out), "2 ( 0MB );0;0;") << overwritten.out;
    EXPECT_TRUE(Files(c.Dest()) == before);

    // Without a record, only a file holding the very bytes of the song is
    // replaced: a file of the user's that merely has the name stays.
    fs::remove(c.Dest() + "/" + kCatalogueName);
    fs::remove(c.Dest() + "/同じ曲名 (2).mp3");
    c.Dir().Write("dst/同じ曲名 (2).mp3", "the user's own file");
    const Result past = c.Backup("--overwrite");
    EXPECT_EQ(Counts(past.out), "2 ( 0MB );0;0;") << past.out;
    std::map<std::string, std::string> expected = before;
    expected["同じ曲名 (2).mp3"] = "the user's own file";
    expected["同じ曲名 (4).mp3"] = ReadAll(c.Source("F01/B.mp3"));
    EXPECT_TRUE(Files(c.Dest()) == expected);
}

TEST(CliCatalogue, VerifyNeverRemovesACopyThatDiffersFromItsSource)
{
    Collection c;
    const std::string source = c.Add("F00/A.mp3", "1", "Song");
    ASSERT_EQ(Counts(c.Backup().out), "1 ( 0MB );0;0;");
    const std::string copy = c.Dest() + "/Song.mp3";
    const std::string good = ReadAll(copy);

    // The source goes bad and keeps its size and time: the copy, which
    // still holds what was recorded, is the one to keep.
    Damage(source, Flipped(good, 300));
    Result run = c.Backup("--verify");
    EXPECT_EQ(Counts(run.out), "0 ( 0MB );0;1;") << run.out;
    EXPECT_NE(run.out.find("コピー元がコピーした時と違います"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadAll(copy) == good);
    EXPECT_EQ(Files(c.Dest()).size(), 1u);

    // Without a record neither can be trusted: both stay, both named.
    fs::remove(c.Dest() + "/" + kCatalogueName);
    run = c.Backup("--verify");
    EXPECT_EQ(Counts(run.out), "0 ( 0MB );0;1;") << run.out;
    EXPECT_NE(run.out.find("コピー " + copy + " とコピー元 " + source + " の中身が違います"), std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadAll(copy) == good);
}

// A copy cut short on the backup disk is copied anew where it stands; other
// bytes written into it, even with its time put back, are someone's edit:
// kept, and the song copied beside it.
TEST(CliCatalogue, DamagedCopiesAreRepairedInPlace)
{
    Collection c;
    c.Add("F00/A.mp3", "1", "Song");
    c.Add("F01/B.mp3", "2", "Other");
    ASSERT_EQ(Counts(c.Backup().out), "2 ( 0MB );0;0;");
    const std::map<std::string, std::string> whole = Files(c.Dest());
    const std::string copy = c.Dest() + "/Song.mp3";

    const struct {
        const char* name;
        std::string damaged;
        const char* options;
    } cases[] = {
        {"cut short", whole.at("Song.mp3").substr(0, 100), ""},
        {"a byte flipped", Flipped(whole.at("Song.mp3"), 300), "--verify --json"},
    };
    for (const auto& k : cases) {
        Damage(copy, k.damaged);
        const Result run = c.Backup(k.options);
        if (std::string(k.options).empty()) {
            EXPECT_EQ(Counts(run.out), "1 ( 0MB );1;0;") << k.name << run.out;
            EXPECT_NE(run.out.find("修復した曲数             : 1"), std::string::npos) << k.name << run.out;
            EXPECT_NE(run.out.find(std::string("壊れていたコピーを直しました : ") + copy), std::string::npos) << run.out;
            EXPECT_TRUE(Files(c.Dest()) == whole) << k.name;
        } else {
            EXPECT_NE(run.out.find("\"copied\": 1, \"present\": 1, \"failed\": 0, \"verified\": 2, \"repaired\": 0"),
                      std::string::npos)
                << k.name << run.out;
            EXPECT_NE(run.out.find("\"changedCopies\": [\"" + copy + "\"]"), std::string::npos) << run.out;
            EXPECT_EQ(ReadAll(copy), k.damaged);
            EXPECT_TRUE(ReadAll(c.Dest() + "/Song (2).mp3") == whole.at("Song.mp3"));
        }
    }
}

TEST(CliCatalogue, ACopyTheUserChangedIsKeptAndSaid)
{
    Collection c;
    const std::string source = c.Add("F00/A.mp3", "1", "Song");
    ASSERT_EQ(Counts(c.Backup().out), "1 ( 0MB );0;0;");
    const std::string copy = c.Dest() + "/Song.mp3";

    // Only its time changed (the backup copied on without times): still the
    // song's bytes, present, and recorded anew.
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), nullptr, 0), 0);
    Result run = c.Backup("--json");
    EXPECT_NE(run.out.find("\"copied\": 0, \"present\": 1, \"failed\": 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"changedCopies\": []"), std::string::npos) << run.out;
    EXPECT_EQ(RunCli("verify " + Quote(c.Dest())).status, 0);

    // Re-tagged in a music player: other bytes, a new time.
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << "re-tagged by the user";
    }
    run = c.Backup("--json");
    EXPECT_NE(run.out.find("\"copied\": 1, \"present\": 0, \"failed\": 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"changedCopies\": [\"" + copy + "\"]"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAll(copy), "re-tagged by the user");
    EXPECT_TRUE(ReadAll(c.Dest() + "/Song (2).mp3") == ReadAll(source));

    const Result plain = c.Backup();
    EXPECT_EQ(Counts(plain.out), "0 ( 0MB );1;0;") << plain.out;
    // Overwriting never replaces a copy someone changed: it renews the
    // song's own copy beside it.
    EXPECT_EQ(Counts(c.Backup("--overwrite").out), "1 ( 0MB );0;0;");
    EXPECT_EQ(ReadAll(copy), "re-tagged by the user");
    EXPECT_TRUE(ReadAll(c.Dest() + "/Song (2).mp3") == ReadAll(source));
    EXPECT_EQ(Files(c.Dest()).size(), 2u);
}

TEST(CliCatalogue, ADamagedOrLockedCatalogueNeverStopsTheBackup)
{
    Collection c;
    c.Add("F00/A.mp3", "1", "Song");
    ASSERT_EQ(Counts(c.Backup().out), "1 ( 0MB );0;0;");
    const std::string catalogue = c.Dest() + "/" + kCatalogueName;

    // Damaged: set aside, never removed, and a new one started.
    Damage(catalogue, "SQLite format 3" + std::string(4000, '\x7f'));
    Result run = c.Backup();
    EXPECT_EQ(Counts(run.out), "0 ( 0MB );1;0;") << run.out;
    EXPECT_NE(run.out.find("コピーの記録が壊れているか、このプログラムのものでなかったので"), std::string::npos) << run.out;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(c.Dest()))
        if (entry.path().filename().string().starts_with(std::string(kCatalogueName) + ".damaged-")) {
            ++aside;
            EXPECT_EQ(ReadAll(entry.path().string()), "SQLite format 3" + std::string(4000, '\x7f'));
        }
    EXPECT_EQ(aside, 1);
    CopyCatalogue reopened;
    ASSERT_TRUE(reopened.Open(c.Dest(), CopyCatalogue::Access::ReadOnly));
    EXPECT_EQ(reopened.All().size(), 1u);
    reopened.Close();

    // Locked by another program for longer than a run waits: the run goes
    // on by the size-and-time rule and says so once.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(catalogue.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    run = c.Backup();
    EXPECT_EQ(Counts(run.out), "0 ( 0MB );1;0;") << run.out;
    EXPECT_NE(run.out.find("コピーの記録が他の実行に使われたままです"), std::string::npos) << run.out;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = MERROWBY_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, MERROWBY_CLI, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Every song of music is in dest exactly once and whole, nothing else is
// there, and each record of the catalogue names a file that holds the
// recorded size, time and checksum.
void ExpectSoundBackup(const std::string& music, const std::string& dest)
{
    std::multiset<std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(music))
        if (entry.is_regular_file())
            sources.insert(ReadAll(entry.path().string()));
    std::multiset<std::string> copies;
    for (const auto& [name, bytes] : Files(dest)) {
        EXPECT_FALSE(fs::path(name).filename().string().starts_with(".merrowby-")) << "left behind: " << name;
        copies.insert(bytes);
    }
    EXPECT_TRUE(copies == sources) << copies.size() << " copies of " << sources.size() << " songs";
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(dest, CopyCatalogue::Access::ReadOnly)) << catalogue.Problem();
    const std::vector<CopyRecord> records = catalogue.All();
    EXPECT_EQ(records.size(), sources.size());
    for (const CopyRecord& record : records) {
        const std::string path = dest + "/" + record.copy;
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        struct stat st {};
        uint64_t sum = 0, size = 0;
        EXPECT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(Checksum::OfFile(fd, sum, size), 0);
        ::close(fd);
        EXPECT_EQ(size, record.size) << path;
        EXPECT_EQ(sum, record.checksum) << path;
        EXPECT_TRUE(KeptTime(st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec, record.copyTime)) << path;
    }
}

TEST(CliCatalogue, TwoRunsIntoOneDestinationAtOnce)
{
    Collection c;
    for (int i = 0; i < 30; ++i)
        c.Dir().Write("music/F" + std::to_string(i % 5) + "/S" + std::to_string(i) + ".mp3",
                      mp3::Song("Song " + std::to_string(i), "Artist " + std::to_string(i % 3), "Album", "Rock", 400));
    const std::vector<std::string> args = {"backup", c.Music(), c.Dest()};
    fs::create_directories(c.Dest());
    const pid_t first = Spawn(args);
    const pid_t second = Spawn(args);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (const pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Copies the other run made first are present, not recorded by it:
    // the next run records them.
    EXPECT_EQ(Counts(RunCli("backup " + Quote(c.Music()) + " " + Quote(c.Dest())).out), "0 ( 0MB );30;0;");
    ExpectSoundBackup(c.Music(), c.Dest());
}

// Ten runs killed at random moments, then one clean run: every song whole
// exactly once, no temporary file, and a catalogue that holds for every copy.
TEST(CliCatalogue, KilledRunsLeaveASoundBackup)
{
    Collection c;
    std::mt19937 random(20261215);
    for (int i = 0; i < 40; ++i)
        c.Dir().Write("music/F" + std::to_string(i % 4) + "/S" + std::to_string(i) + ".mp3",
                      mp3::Song("Song " + std::to_string(i), "Artist " + std::to_string(i % 6), "Album", "Rock",
                                200 + static_cast<int>(random() % 2000)));
    const std::vector<std::string> args = {"backup", "--template", "{artist}/{title}", c.Music(), c.Dest()};
    fs::create_directories(c.Dest());
    for (int kill = 0; kill < 10; ++kill) {
        const pid_t pid = Spawn(args);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 150));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    const Result clean = RunCli("backup --template '{artist}/{title}' " + Quote(c.Music()) + " " + Quote(c.Dest()));
    EXPECT_EQ(clean.status, 0) << clean.out;
    ExpectSoundBackup(c.Music(), c.Dest());
}

} // namespace
