// merrowby-cli backup under the conditions that lose songs elsewhere: a
// collection that changed, destinations that are missing, inside the
// searched folder, read-only or full, links in the destination, hostile
// tags, and signals at any moment; and a dry run that writes nothing.
#include "backup/CopyCatalogue.h"
#include "CliRun.h"
#include "Mp3Builder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A tmpfs of its own at path, unmounted when the test ends.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& options) : m_path(path)
    {
        fs::create_directories(path);
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly() { return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// Every file below folder (not following links) but a destination's
// catalogue, relative, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().starts_with(kCatalogueName))
            continue;
        const std::string relative = fs::relative(it->path(), folder).string();
        tree[relative] = it->is_symlink() ? "-> " + fs::read_symlink(it->path()).string()
                         : it->is_regular_file() ? ReadAll(it->path().string())
                                                 : "/";
    }
    return tree;
}

// Everything the file system keeps of folder and each entry below it (links
// not followed) but the access time: type and permission bits, inode, size,
// bytes or link target, modification and change times. The change time moves
// with any write, even one that put back what it changed.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> snapshot;
    const auto take = [&](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return;
        std::string& entry = snapshot[fs::relative(path, folder).string()];
        for (const long long field : {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_ino),
                                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                                      static_cast<long long>(st.st_mtim.tv_nsec),
                                      static_cast<long long>(st.st_ctim.tv_sec),
                                      static_cast<long long>(st.st_ctim.tv_nsec)})
            entry += std::to_string(field) + " ";
        entry += S_ISLNK(st.st_mode) ? "-> " + fs::read_symlink(path).string()
                 : S_ISREG(st.st_mode) ? ReadAll(path.string())
                                       : "";
    };
    take(folder);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        take(it->path());
    return snapshot;
}

TEST(CliBackup, AChangedCollectionKeepsEverySong)
{
    TempDir dir;
    const auto song = [&](const std::string& file, const std::string& album) {
        // One title, one size; only the bytes differ.
        dir.Write("music/" + file, mp3::Song("Same", "Band", album, "Rock", 4));
    };
    song("F00/A.mp3", "1");
    song("F01/B.mp3", "2");
    song("F02/C.mp3", "3");
    const std::string args = "backup --same-folder --name-by-title " + Quote(dir.Path() + "/music") + " " +
        Quote(dir.Path() + "/dst");
    EXPECT_EQ(Counts(RunCli(args).out), "3 ( 0MB );0;0;");

    fs::remove(dir.Path() + "/music/F01/B.mp3");
    song("F03/D.mp3", "4");
    EXPECT_EQ(Counts(RunCli(args).out), "1 ( 0MB );2;0;");
    std::set<std::string> held;
    for (const auto& [name, bytes] : Tree(dir.Path() + "/dst"))
        held.insert(bytes);
    for (const char* file : {"F00/A.mp3", "F02/C.mp3", "F03/D.mp3"})
        EXPECT_TRUE(held.contains(ReadAll(dir.Path() + "/music/" + file))) << file;

    EXPECT_EQ(Counts(RunCli(args).out), "0 ( 0MB );3;0;");
}

TEST(CliBackup, NamesLikeTheProgramsOwnSurviveEveryRun)
{
    TempDir dir;
    dir.Write("music/F00/A.mp3", mp3::Song(".merrowby-abc", "Band", "Album", "Rock"));
    dir.Write("music/F01/B.mp3", mp3::Song("Other", ".merrowby-band", "Album", "Rock"));
    const std::string dst = dir.Path() + "/dst";
    const std::string notes[] = {dst + "/.merrowby-notes.txt", dst + "/Band/.merrowby-notes.txt",
                                 dst + "/Band/.merrowby-0123456789ABCDEF.part"};
    for (const std::string& note : notes)
        dir.Write(note.substr(dir.Path().size() + 1), "the user's own");
    const std::string args =
        "backup --name-by-title " + Quote(dir.Path() + "/music") + " " + Quote(dst);
    // A name from tags never takes the program's reserved form, so no run
    // mistakes a copy for its own temporary file, and the user's files that
    // merely look like one are left alone.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(Counts(RunCli(args).out), run == 0 ? "2 ( 0MB );0;0;" : "0 ( 0MB );2;0;") << run;
        EXPECT_EQ(ReadAll(dst + "/Band/_merrowby-abc.mp3"), ReadAll(dir.Path() + "/music/F00/A.mp3")) << run;
        EXPECT_EQ(ReadAll(dst + "/_merrowby-band/Other.mp3"), ReadAll(dir.Path() + "/music/F01/B.mp3")) << run;
        for (const std::string& note : notes)
            EXPECT_EQ(ReadAll(note), "the user's own") << note;
    }
}

// Runs merrowby-cli as a user who cannot open a folder of mode 000. Root
// opens any folder, so as root the program (copied into the tree) runs as
// nobody, owning the tree.
class UnprivilegedCli {
public:
    explicit UnprivilegedCli(const std::string& tree)
    {
        if (::geteuid() != 0) {
            m_command = Quote(MERROWBY_CLI);
            return;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || RunShell("setpriv --version", false).status != 0)
            return;
        const std::string copy = tree + "/merrowby-cli";
        std::error_code error;
        fs::copy_file(MERROWBY_CLI, copy, error);
        if (error || ::chmod(tree.c_str(), 0755) != 0 ||
            RunShell("chown -R nobody: " + Quote(tree), false).status != 0)
            return;
        m_command = "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" +
            std::to_string(nobody->pw_gid) + " --clear-groups " + Quote(copy);
    }
    bool Available() const { return !m_command.empty(); }
    // Runs the program with args; stderr goes to errors.
    Result Run(const std::string& args, std::string& errors, const std::string& errorFile) const
    {
        const Result result = RunShell("{ " + m_command + " " + args + " 2>" + Quote(errorFile) + "; }", false);
        errors = ReadAll(errorFile);
        return result;
    }

private:
    std::string m_command;
};

TEST(CliBackup, AFolderThatCannotBeReadIsNamedAndFailsTheRun)
{
    TempDir dir;
    // The name holds an escape: said on stderr as U+FFFD, escaped in JSON.
    const std::string lockedName = "locked\x1b";
    dir.Write("music/open/A.mp3", mp3::Song("Open", "Band", "Album", "Rock"));
    dir.Write("music/" + lockedName + "/B.mp3", mp3::Song("Locked1", "Band", "Album", "Rock"));
    dir.Write("music/" + lockedName + "/C.mp3", mp3::Song("Locked2", "Band", "Album", "Rock"));
    dir.Write("music/Top.mp3", mp3::Song("Top", "Band", "Album", "Rock"));
    fs::create_directory(dir.Path() + "/dst");
    const UnprivilegedCli cli(dir.Path());
    if (!cli.Available())
        GTEST_SKIP() << "no unprivileged user to run as";
    const std::string locked = dir.Path() + "/music/" + lockedName;
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    struct Unlock {
        std::string path;
        ~Unlock() { ::chmod(path.c_str(), 0755); }
    } unlock{locked};
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = Quote(dir.Path() + "/dst");
    const std::string errorFile = dir.Path() + "/stderr";
    const std::string said = "merrowby-cli: " + dir.Path() + "/music/locked\xEF\xBF\xBD : フォルダを開けません (Permission denied)\n";

    std::string errors;
    const Result scan = cli.Run("scan --json " + root, errors, errorFile);
    EXPECT_EQ(scan.status, 1);
    EXPECT_EQ(errors, said);
    EXPECT_NE(scan.out.find("\"Open\""), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("\"Top\""), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("Locked"), std::string::npos) << scan.out;

    const Result plain = cli.Run("scan " + root, errors, errorFile);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(errors, said);

    const Result backup = cli.Run("backup --json --same-folder " + root + " " + dest, errors, errorFile);
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(errors, said);
    const std::string check = dir.Write("check.py", R"py(
import json, sys
r = json.load(sys.stdin)
assert (r["copied"], r["present"], r["failed"]) == (int(sys.argv[2]), int(sys.argv[3]), 0), r
expected = [{"path": sys.argv[1], "reason": "フォルダを開けません (Permission denied)"}] if sys.argv[1] else []
assert r["unreadable"] == expected, r
assert list(r)[-1] == "unreadable", r
print("ok")
)py");
    const auto checked = [&](const Result& run, const std::string& path, const char* copied, const char* present) {
        const std::string json = dir.Write("out.json", run.out);
        return RunShell("/usr/bin/python3 " + Quote(check) + " " + Quote(path) + " " + copied + " " + present +
                            " < " + Quote(json),
                        true)
            .out;
    };
    EXPECT_EQ(checked(backup, locked, "2", "0"), "ok\n") << backup.out;
    EXPECT_EQ(ReadAll(dir.Path() + "/dst/A.mp3"), ReadAll(dir.Path() + "/music/open/A.mp3"));
    EXPECT_EQ(ReadAll(dir.Path() + "/dst/Top.mp3"), ReadAll(dir.Path() + "/music/Top.mp3"));
    EXPECT_FALSE(fs::exists(dir.Path() + "/dst/B.mp3"));

    // Readable again: the songs come, nothing is said, and the key stays.
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    const Result again = cli.Run("backup --json --same-folder " + root + " " + dest, errors, errorFile);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(checked(again, "", "2", "2"), "ok\n") << again.out;
}

TEST(CliBackup, RootAndDestinationAreCheckedBeforeTheSearch)
{
    TempDir dir;
    dir.Write("music/F00/A.mp3", mp3::Song("One", "Band", "Album", "Rock"));
    dir.Write("file.txt", "x");
    const std::string music = dir.Path() + "/music";
    const struct {
        const char* name;
        std::string root, dest;
        int status;
        std::string message;
    } cases[] = {
        {"missing ROOT", dir.Path() + "/none", dir.Path() + "/d1", 2, "ROOT"},
        {"ROOT a file", dir.Path() + "/file.txt", dir.Path() + "/d2", 2, "ROOT"},
        {"DEST a file", music, dir.Path() + "/file.txt", 2, "DEST"},
        {"DEST is ROOT", music, music + "/F00/..", 2, "DEST"},
        {"DEST made with its parents", music, dir.Path() + "/new/deep/dst", 0, "作りました"},
    };
    for (const auto& c : cases) {
        const Result run = RunCli("backup " + Quote(c.root) + " " + Quote(c.dest), true);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << ": " << run.out;
    }
    EXPECT_TRUE(fs::exists(dir.Path() + "/new/deep/dst/Band/A.mp3"));
    EXPECT_FALSE(fs::exists(dir.Path() + "/d1") || fs::exists(dir.Path() + "/d2"));
    // A dry run into a missing DEST (relative, too) makes nothing and plans all.
    const Result planned = RunShell("cd " + Quote(dir.Path()) + " && " + Quote(MERROWBY_CLI) +
                                        " backup --dry-run music planned/dst",
                                    false);
    EXPECT_EQ(planned.status, 0);
    EXPECT_EQ(Counts(planned.out), "1 ( 0MB );0;0;");
    EXPECT_NE(planned.out.find("planned/dst/Band/A.mp3"), std::string::npos) << planned.out;
    EXPECT_FALSE(fs::exists(dir.Path() + "/planned"));

    // A destination inside the searched folder is not searched: a second run
    // finds its one song present instead of copying its own copies again.
    const std::string inside = "backup " + Quote(music) + " " + Quote(music + "/backup");
    EXPECT_EQ(Counts(RunCli(inside).out), "1 ( 0MB );0;0;");
    EXPECT_EQ(Counts(RunCli(inside).out), "0 ( 0MB );1;0;");
    EXPECT_EQ(Counts(RunCli("backup --dry-run " + Quote(music) + " " + Quote(music + "/backup")).out), "0 ( 0MB );1;0;");
}

TEST(CliBackup, ADryRunPredictsTheRealRun)
{
    TempDir dir;
    for (int i = 0; i < 4; ++i)
        dir.Write("music/F0" + std::to_string(i) + "/S" + std::to_string(i) + ".mp3",
                  mp3::Song("Song " + std::to_string(i), "Band", "Album", "Rock", 100)); // about 42 KB each
    const std::string music = Quote(dir.Path() + "/music");

    SmallDisk full(dir.Path() + "/full", "size=128k");
    SmallDisk readOnly(dir.Path() + "/ro", "size=1m");
    if (!full.Mounted() || !readOnly.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // One song is there already; then the disk turns read-only.
    ASSERT_EQ(RunCli("backup " + music + " " + Quote(dir.Path() + "/ro")).status, 0);
    fs::remove(dir.Path() + "/ro/Band/S1.mp3");
    fs::remove(dir.Path() + "/ro/Band/S2.mp3");
    fs::remove(dir.Path() + "/ro/Band/S3.mp3");
    ASSERT_TRUE(readOnly.MakeReadOnly());

    for (const char* dest : {"/full", "/ro"}) {
        const std::string target = Quote(dir.Path() + dest);
        const auto before = Tree(dir.Path() + dest);
        const Result dry = RunCli("backup --dry-run " + music + " " + target);
        EXPECT_EQ(Tree(dir.Path() + dest), before) << dest << ": the dry run changed something";
        const Result real = RunCli("backup " + music + " " + target);
        EXPECT_EQ(dry.status, 1) << dest;
        EXPECT_EQ(real.status, 1) << dest;
        EXPECT_EQ(Counts(dry.out), Counts(real.out)) << dest << "\n" << dry.out << "\n" << real.out;
    }
    // The first song the read-only disk refuses ends the run; the one copy
    // there is found present only when the search met it first.
    const std::string again = RunCli("backup " + music + " " + Quote(dir.Path() + "/ro")).out;
    const std::string counts = Counts(again);
    EXPECT_TRUE(counts == "0 ( 0MB );0;1;" || counts == "0 ( 0MB );1;1;") << again;
    EXPECT_NE(again.find("コピーを試していない曲数 : " + std::to_string(counts == "0 ( 0MB );0;1;" ? 3 : 2)),
              std::string::npos)
        << again;
}

TEST(CliBackup, ADryRunWritesNothingWhereTheRealRunWrites)
{
    TempDir dir;
    const std::string music = dir.Path() + "/music";
    const std::string dst = dir.Path() + "/dst";
    const struct {
        const char* file;
        const char* title;
        const char* artist;
    } songs[] = {{"F00/A.mp3", "A", "Band"}, {"F00/B.mp3", "B", "Band"}, {"F01/E.mp3", "E", "Band"},
                 {"F02/C.mp3", "C", "Locked"}, {"F03/D.mp3", "D", "Linked"}};
    for (const auto& song : songs)
        dir.Write(std::string("music/") + song.file, mp3::Song(song.title, song.artist, "Album", "Rock"));
    // A copy of source with its modification time, so it is taken for the
    // song; a damaged one differs from it in its last byte only.
    const auto present = [&](const std::string& source, const std::string& copy, bool damaged) {
        std::string bytes = ReadAll(music + "/" + source);
        if (damaged)
            bytes.back() ^= 1;
        dir.Write("dst/" + copy, bytes);
        struct stat st {};
        ASSERT_EQ(::stat((music + "/" + source).c_str(), &st), 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dst + "/" + copy).c_str(), times, 0), 0);
    };
    // What a killed run leaves, and what a real run into it writes over,
    // removes or refuses: temporary files of ours, a copy present and one
    // that differs from its source only in its bytes, a read-only folder,
    // links where folders would go.
    const auto destination = [&] {
        fs::remove_all(dst);
        fs::remove_all(dir.Path() + "/outside");
        for (const char* name : {"dst/.merrowby-00000000000000ab.part", "dst/Band/.merrowby-00000000000000cd.part", "dst/Locked/.merrowby-00000000000000ef.part",
                                 "outside/.merrowby-0000000000000012.part"})
            dir.Write(name, "half a copy");
        present("F00/B.mp3", "Band/B.mp3", false);
        present("F01/E.mp3", "Band/E.mp3", true);
        fs::permissions(dst + "/Locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory_symlink(dir.Path() + "/outside", dst + "/Linked");
    };
    for (const char* options : {"--verify", "--overwrite --template '{artist}/{title}'"}) {
        destination();
        const auto before = Snapshot(dir.Path());
        const std::string args = std::string(options) + " " + Quote(music) + " " + Quote(dst);
        const Result dry = RunCli("backup --dry-run " + args);
        EXPECT_EQ(Snapshot(dir.Path()), before) << options << ": the dry run changed something";
        const Result real = RunCli("backup " + args);
        EXPECT_EQ(dry.status, real.status) << options;
        EXPECT_EQ(Counts(dry.out), Counts(real.out)) << options << "\n" << dry.out << "\n" << real.out;
        // The real run did write there: this test would see a dry run that did.
        EXPECT_FALSE(fs::exists(dst + "/.merrowby-00000000000000ab.part") || fs::exists(dst + "/Band/.merrowby-00000000000000cd.part")) << options;
        EXPECT_TRUE(fs::exists(dir.Path() + "/outside/.merrowby-0000000000000012.part")) << options;
        fs::permissions(dst + "/Locked", fs::perms::owner_all);
    }
}

// Starts merrowby-cli with args, its output into a file.
pid_t Start(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<char*> argv{const_cast<char*>(MERROWBY_CLI)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, MERROWBY_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

TEST(CliBackup, SignalsStopTheRunAndASecondAbandonsTheCopyInHand)
{
    TempDir dir;
    // A song big enough that the signals land while it is copied.
    dir.Write("music/F00/big.mp3", mp3::Song("Big", "Band", "Album", "Rock", 2));
    fs::resize_file(dir.Path() + "/music/F00/big.mp3", 512u << 20);
    SmallDisk disk(dir.Path() + "/dst", "size=1g");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const struct {
        const char* name;
        std::vector<int> signals;
        bool copied;
    } cases[] = {
        {"SIGTERM: the copy in hand finishes", {SIGTERM}, true},
        {"SIGHUP then SIGINT: it is given up", {SIGHUP, SIGINT}, false},
        {"SIGTERM twice", {SIGTERM, SIGTERM}, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.Path() + "/dst/Band");
        const std::string output = dir.Path() + "/out.txt";
        const pid_t pid = Start({"backup", dir.Path() + "/music", dir.Path() + "/dst"}, output);
        ASSERT_GT(pid, 0);
        // Once the copy has begun: the program holds its temporary file
        // (unnamed, so seen only among its open files).
        const auto copying = [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
                if (fs::read_symlink(entry.path(), error).string().starts_with(dir.Path() + "/dst/Band/"))
                    return true;
            return false;
        };
        int status = 0;
        pid_t ended = 0;
        while (!copying() && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(ended, 0) << c.name << ": ended before the copy began";
        for (const int signal : c.signals) {
            ::kill(pid, signal);
            // Two of one kind sent at once would merge into one.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 130) << c.name;
        EXPECT_EQ(Counts(ReadAll(output)), c.copied ? "1 ( 512MB );0;0;" : "0 ( 0MB );0;0;") << c.name;
        EXPECT_NE(ReadAll(output).find(std::string("中断しました。コピーを試していない曲数 : ") + (c.copied ? "0" : "1")),
                  std::string::npos)
            << c.name << ReadAll(output);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path() + "/dst/Band"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.copied ? std::vector<std::string>{"big.mp3"} : std::vector<std::string>{}) << c.name;
    }
}

TEST(CliBackup, AThousandHostileSongsIntoLinksAndAFullDisk)
{
    TempDir dir;
    const std::string hostile[] = {"../../escape", "a/b", "..", ".", "\x1b]0;title\x07", "x:y?*", "CON",
                                   std::string(300, 'L'), "夜に駆ける", "Linked0", "Linked1", "Plain", ""};
    for (int i = 0; i < 1000; ++i) {
        const std::string& artist = hostile[i % std::size(hostile)];
        const std::string& title = hostile[(i / 13) % std::size(hostile)];
        dir.Write("music/F" + std::to_string(i % 50) + "/S" + std::to_string(i) + ".mp3",
                  mp3::Song(title, artist, "..", "Rock", 1 + i % 3));
    }
    SmallDisk disk(dir.Path() + "/dst", "size=700k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    fs::create_directory(dir.Path() + "/outside");
    fs::create_directory_symlink(dir.Path() + "/outside", dir.Path() + "/dst/Linked0");
    fs::create_symlink("/nonexistent", dir.Path() + "/dst/Linked1");
    std::ofstream(dir.Path() + "/dst/Plain") << "a file where a folder would go";
    const std::string check = dir.Write("check.py", R"(
import json, sys
r = json.load(sys.stdin)
assert r["copied"] + r["present"] + r["failed"] + r.get("notTried", 0) == 1000, r
assert len(r["failures"]) == r["failed"], r
assert all(f["reason"] for f in r["failures"]), [f for f in r["failures"] if not f["reason"]]
reasons = {f["reason"].split(" (")[0] for f in r["failures"]}
print(r["copied"] > 0, r["failed"] > 0, sorted(reasons))
)");
    const auto before = Tree(dir.Path());
    // The first run fills the disk; the second finds it full.
    for (const auto& [options, outcome] : {std::pair{"--json --name-by-title", "True True "},
                                           std::pair{"--json --name-by-title --same-folder", "False True "}}) {
        const Result run = RunCli(std::string("backup ") + options + " " + Quote(dir.Path() + "/music") + " " +
                                  Quote(dir.Path() + "/dst"));
        EXPECT_EQ(run.status, 1) << options;
        const std::string json = dir.Write("run.json", run.out);
        const Result checked = RunShell("/usr/bin/python3 " + Quote(check) + " < " + Quote(json), true);
        EXPECT_EQ(checked.out.rfind(outcome, 0), 0u) << options << ": " << checked.out;
        // Nothing outside the destination changed; no temporary file stays.
        auto after = Tree(dir.Path());
        std::erase_if(after, [](const auto& entry) {
            return entry.first.starts_with("dst/") || entry.first == "run.json";
        });
        auto expected = before;
        std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with("dst/"); });
        EXPECT_EQ(after, expected) << options;
        for (const auto& [name, bytes] : Tree(dir.Path() + "/dst"))
            EXPECT_EQ(name.find(".merrowby-"), std::string::npos) << name;
    }
}

// A destination that fills up ends the run at the first song that does not
// fit: that song fails, the rest are not tried, why is said once in Japanese
// (never SQLite's English alone), the copies made stay recorded, and the
// exit status is 1. A second run into the full disk finds those present and
// ends alike.
TEST(CliBackup, AFullDestinationEndsTheRunAtTheFirstSongThatDoesNotFit)
{
    constexpr int kSongs = 8;
    TempDir dir;
    for (int i = 0; i < kSongs; ++i)
        dir.Write("music/F0" + std::to_string(i) + "/S" + std::to_string(i) + ".mp3",
                  mp3::Song("Song " + std::to_string(i), "Band", "Album", "Rock", 100)); // about 42 KB each
    SmallDisk disk(dir.Path() + "/dst", "size=160k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string args = Quote(dir.Path() + "/music") + " " + Quote(dir.Path() + "/dst");
    const std::string full = "コピー先がいっぱいです (空きがありません)。残りの曲はコピーしていません";

    const Result json = RunCli("backup --json " + args);
    EXPECT_EQ(json.status, 1) << json.out;
    const auto number = [&](const std::string& key) {
        std::smatch match;
        return std::regex_search(json.out, match, std::regex("\"" + key + "\": ([0-9]+)")) ? std::stoi(match[1]) : -1;
    };
    const int copied = number("copied");
    EXPECT_GT(copied, 0) << json.out;
    EXPECT_LT(copied, kSongs - 1) << json.out;
    EXPECT_EQ(number("present"), 0) << json.out;
    EXPECT_EQ(number("failed"), 1) << json.out;
    EXPECT_EQ(number("notTried"), kSongs - copied - 1) << json.out;
    EXPECT_NE(json.out.find("\"stopped\": true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"stopReason\": \"" + full + "\""), std::string::npos) << json.out;

    // The copies made are whole and known to the catalogue.
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(dir.Path() + "/dst", CopyCatalogue::Access::ReadOnly)) << catalogue.Problem();
    const std::vector<CopyRecord> records = catalogue.All();
    EXPECT_EQ(records.size(), static_cast<size_t>(copied));
    for (const CopyRecord& record : records)
        EXPECT_EQ(ReadAll(dir.Path() + "/dst/" + record.copy),
                  ReadAll(dir.Path() + "/music/F0" + record.copy.substr(6, 1) + "/" + record.copy.substr(5)))
            << record.copy;
    catalogue.Close();

    const Result plain = RunCli("backup " + args, true);
    EXPECT_EQ(plain.status, 1) << plain.out;
    EXPECT_EQ(Counts(plain.out), "0 ( 0MB );" + std::to_string(copied) + ";1;") << plain.out;
    const size_t said = plain.out.find(full);
    EXPECT_NE(said, std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find(full, said + 1), std::string::npos) << "said more than once:\n" << plain.out;
    EXPECT_NE(plain.out.find("\nコピーを試していない曲数 : " + std::to_string(kSongs - copied - 1) + "\n"),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.out.find("中断しました"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("database or disk is full"), std::string::npos) << plain.out;
}

} // namespace
