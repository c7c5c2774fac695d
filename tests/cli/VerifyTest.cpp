// merrowby-cli verify over destinations a real backup made: every harm to a
// copy is found and named, what cannot be checked is said, and verify itself
// changes nothing in the destination.
#include "backup/CopyCatalogue.h"
#include "CliRun.h"
#include "Mp3Builder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What any write below folder would move: each entry (links not followed)
// with its type, size and change time.
std::map<std::string, std::string> Marks(const std::string& folder)
{
    // Keyed by path relative to folder, so two snapshots compare equal whatever order the
    // directory walk took.
    std::map<std::string, std::string> marks;
    // The iterator does not step into linked directories by default, so a link put in a folder's
    // place counts as one entry, as lstat sees it.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        // The change time is used because utimensat can put a modification time back but not this
        // one, so a write that restores its times still shows.
        if (::lstat(it->path().c_str(), &st) == 0)
            marks[fs::relative(it->path(), folder).string()] = std::to_string(st.st_mode) + " " +
                std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                std::to_string(st.st_ctim.tv_nsec);
    }
    return marks;
}

// Runs verify; a FIFO in DEST must never hold it up.
Result Verify(const std::string& args)
{
    // timeout ends a hung run with a status of its own, 124, so the caller's status check fails
    // instead of the test standing still. args goes to the shell as it is, so callers quote paths
    // first.
    return RunShell("timeout 60 " + Quote(MERROWBY_CLI) + " verify " + args, true);
}

// Writes bytes over the file at path, keeping its modification time, as
// damage on the disk does.
void Damage(const std::string& path, const std::string& bytes)
{
    // The times must be read before the file is truncated, since the write moves them.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the times go back. A stream still open at utimensat could flush later and move the
    // modification time again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CliVerify, FindsEveryHarmAmongAThousandCopies)
{
    TempDir dir;
    // Song 8 becomes music/F08/S0008.mp3 by Band8 and is copied to Band8/S0008.mp3. Song 999 alone
    // has the artist Linked, so replacing that whole folder later harms exactly one copy.
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "music/F%02d/S%04d.mp3", i % 20, i);
        const std::string artist = i == 999 ? "Linked" : "Band" + std::to_string(i % 10);
        dir.Write(name, mp3::Song("Song " + std::to_string(i), artist, "Album", "Rock", 1));
    }
    const std::string dst = dir.Path() + "/dst";
    ASSERT_EQ(RunCli("backup " + Quote(dir.Path() + "/music") + " " + Quote(dst)).status, 0);
    const Result sound = Verify(Quote(dst));
    EXPECT_EQ(sound.status, 0) << sound.out;
    EXPECT_EQ(sound.out, "正常なコピー               : 1000\n壊れたコピー               : 0\n"
                         "見つからないコピー         : 0\nコピー後に変更されたコピー : 0\n");

    // Read before any harm, because the expected reason for this copy quotes both the recorded
    // size, 100 higher, and the size on disk.
    const uint64_t size = fs::file_size(dst + "/Band8/S0008.mp3");
    // Damage that leaves the file untouched (bits rotting on the disk): the
    // record, not the file, is made to differ.
    const auto record = [&](const std::string& sql) {
        // sql is captured by value because the returned function outlives this call; dst is a
        // local of the test and can go by reference. The path argument is ignored, as the
        // statement names its own row.
        return [&dst, sql](const std::string&) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((dst + "/" + kCatalogueName).c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        };
    };
    const struct {
        std::string copy;
        std::function<void(const std::string& path)> harm;  // in the catalogue's order
        std::string state, reason;
    } harms[] = {
        // Written into, even with size or time put back: someone's edit.
        {"Band1/S0001.mp3",
         [](const std::string& path) {
             // One flipped bit in the middle keeps the size, and Damage puts the modification time
             // back, so the content and the change time are what is left to tell.
             std::string bytes = ReadAll(path);
             bytes[bytes.size() / 2] ^= 0x10;
             Damage(path, bytes);
         },
         "changed", "コピー後に変更されています (内容と変更日時が記録と違います)"},
        {"Band2/S0002.mp3", [](const std::string& path) { Damage(path, ReadAll(path).substr(0, 100)); }, "changed",
         "コピー後に変更されています (サイズと変更日時が記録と違います)"},
        {"Band3/S0003.mp3", [](const std::string& path) { fs::remove(path); }, "missing", "ファイルがありません"},
        // Re-tagged by the user: new bytes and a new time.
        {"Band4/S0004.mp3",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << mp3::Song("Retagged", "Band4", "Album", "Rock", 1);
             // A minute ahead differs from the recorded time even where file times are coarse.
             // UTIME_OMIT leaves the access time alone.
             const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         "changed", "コピー後に変更されています (更新日時が記録と違います)"},
        // Links lead to the intact copy outside: only following them would say ok.
        {"Band5/S0005.mp3",
         [&](const std::string& path) {
             fs::rename(path, dir.Path() + "/S0005.mp3");
             fs::create_symlink(dir.Path() + "/S0005.mp3", path);
         },
         "missing", "ファイルの代わりにリンクがあります (たどりません)"},
        {"Band6/S0006.mp3",
         [](const std::string& path) {
             // Opening a FIFO for reading blocks until something writes to it, so verify has to
             // look at the type before it opens the file.
             fs::remove(path);
             ::mkfifo(path.c_str(), 0644);
         },
         "missing", "通常のファイルではありません"},
        {"Band7/S0007.mp3", record("UPDATE copies SET checksum = checksum + 1 WHERE path = CAST('Band7/S0007.mp3' AS BLOB)"),
         "damaged", "内容が記録と違います (チェックサムが一致しません)"},
        {"Band8/S0008.mp3", record("UPDATE copies SET size = size + 100 WHERE path = CAST('Band8/S0008.mp3' AS BLOB)"),
         "damaged",
         "サイズが記録と違います (記録 " + std::to_string(size + 100) + " バイト、今 " + std::to_string(size) + " バイト)"},
        {"Linked/S0999.mp3",
         [&](const std::string& path) {
             fs::rename(fs::path(path).parent_path(), dir.Path() + "/Linked");
             fs::create_directory_symlink(dir.Path() + "/Linked", fs::path(path).parent_path());
         },
         "missing", "フォルダ Linked の代わりにリンクがあります (たどりません)"},
    };
    std::string problems;
    std::string lines;
    // Nine harms leave 1000 - 9 = 991 sound copies: two damaged, four missing and three changed.
    // The expected texts are joined in table order, so a new entry must keep the catalogue's order
    // and move these counts.
    for (const auto& h : harms) {
        h.harm(dst + "/" + h.copy);
        problems += std::string(problems.empty() ? "" : ", ") + "{\"path\": \"" + dst + "/" + h.copy +
            "\", \"state\": \"" + h.state + "\", \"reason\": \"" + h.reason + "\"}";
        lines += "  " + dst + "/" + h.copy + " : " + h.reason + "\n";
    }
    // Taken after the harms and over the whole temporary folder, so it also covers the songs and
    // the copies that were moved out of dst.
    const auto before = Marks(dir.Path());

    const Result json = Verify("--json " + Quote(dst));
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"ok\": 991, \"damaged\": 2, \"missing\": 4, \"changed\": 3, \"problems\": [" + problems + "]}\n");
    // The second run must reach the same counts, which shows that the first did not take the
    // harmed copies into the record.
    const Result plain = Verify(Quote(dst));
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "正常なコピー               : 991\n壊れたコピー               : 2\n"
                         "見つからないコピー         : 4\nコピー後に変更されたコピー : 3\n" + lines);
    EXPECT_EQ(Marks(dir.Path()), before) << "verify changed something";
}

TEST(CliVerify, SaysWhatItCannotCheckAndChangesNothing)
{
    TempDir dir;
    dir.Write("music/F00/A.mp3", mp3::Song("One", "Band", "Album", "Rock", 1));
    dir.Write("music/F00/B.mp3", mp3::Song("Two", "Band", "Album", "Rock", 1));
    const std::string music = Quote(dir.Path() + "/music");
    // One backup for each destination that needs a genuine record; /none and /missing go without
    // one.
    for (const char* dest : {"/edited", "/damaged", "/linked"})
        ASSERT_EQ(RunCli("backup " + music + " " + Quote(dir.Path() + dest)).status, 0) << dest;
    // One copy re-tagged: the user's edit alone is no failure.
    const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.Path() + "/edited/Band/A.mp3").c_str(), later, 0), 0);
    // A SQLite database starts with a fixed header, so a file full of x cannot be opened as one.
    dir.Write("damaged/.merrowby-catalog.db", std::string(4096, 'x'));
    // The record itself stays intact, so the link is the sole reason to refuse it.
    fs::rename(dir.Path() + "/linked/" + kCatalogueName, dir.Path() + "/catalogue.db");
    fs::create_symlink(dir.Path() + "/catalogue.db", dir.Path() + "/linked/" + kCatalogueName);
    dir.Write("none/Band/A.mp3", ReadAll(dir.Path() + "/music/F00/A.mp3"));
    dir.Write("file.txt", "x");

    // Status 2 stands for a DEST that cannot be used as a folder, 1 for a record that cannot be
    // used, and 0 for a run whose sole finding is an edited copy.
    const struct {
        std::string dest;
        int status;
        std::string said; // a part of the output
    } cases[] = {
        {"/edited", 0, "コピー後に変更されたコピー : 1\n  " + dir.Path() + "/edited/Band/A.mp3 : コピー後に変更されています"},
        {"/missing", 2, "merrowby-cli: DEST を開けません: " + dir.Path() + "/missing (No such file or directory)\n"},
        {"/file.txt", 2, "merrowby-cli: DEST がフォルダではありません: " + dir.Path() + "/file.txt\n"},
        {"/none", 1, "merrowby-cli: コピーの記録がありません: " + dir.Path() + "/none/.merrowby-catalog.db\n"},
        {"/damaged", 1,
         "merrowby-cli: コピーの記録が壊れているか、このプログラムのものではありません: " + dir.Path() +
             "/damaged/.merrowby-catalog.db\n"},
        {"/linked", 1, "はリンクなので使いません"},
    };
    for (const auto& c : cases) {
        const auto before = Marks(dir.Path());
        const Result run = Verify(Quote(dir.Path() + c.dest));
        EXPECT_EQ(run.status, c.status) << c.dest << ": " << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.dest << ": " << run.out;
        // Without a record there is nothing to compare the copies with, so verify must not say
        // that it goes on without one.
        EXPECT_EQ(run.out.find("記録なしで続けます"), std::string::npos) << c.dest << ": " << run.out;
        EXPECT_EQ(Marks(dir.Path()), before) << c.dest << ": verify changed something";
    }
}

} // namespace
