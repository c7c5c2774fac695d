// The real file layer: complete copies only, under the final name or not at
// all; nothing below the destination reached through a link; a name holds
// the same song only when size and time, or size and bytes, say so.
#include "TempDir.h"
#include "platform/MountTable.h"
#include "platform/PosixFileLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Content(size_t size, int seed = 0)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251 + seed);
    return bytes;
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{seconds, 0}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

DestFolder Open(PosixFileLayer& files, const std::string& path)
{
    DestFolder folder;
    EXPECT_TRUE(files.OpenDestination(path, folder).Ok()) << path;
    return folder;
}

TEST(PosixFileLayer, CopyKeepsBytesPermissionBitsAndTime)
{
    TempDir dir;
    const std::string content = Content(3 << 20);
    const std::string source = dir.Write("src/a.mp3", content);
    // Set-user-ID and set-group-ID bits must not reach the copy: a root run
    // over another user's files would otherwise make root-owned setuid files.
    for (const mode_t mode : {mode_t{0640}, mode_t{06755}}) {
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        SetTime(source, 1234567890, 500);
        fs::remove_all(dir.Path() + "/dst");
        fs::create_directory(dir.Path() + "/dst");

        PosixFileLayer files;
        const DestFolder folder = Open(files, dir.Path() + "/dst");
        std::string reason;
        EXPECT_EQ(files.Examine(folder, "a.mp3", source, reason, false), EntryMatch::Absent);
        ASSERT_TRUE(files.CopyFile(source, folder, "a.mp3", {}).Ok());
        EXPECT_EQ(files.Examine(folder, "a.mp3", source, reason, false), EntryMatch::SameSong);
        const std::string copy = dir.Path() + "/dst/a.mp3";
        EXPECT_EQ(ReadAll(copy), content);
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode & 0777) << std::oct << mode;
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
        EXPECT_EQ(st.st_mtim.tv_nsec, 500);
        EXPECT_EQ(NamesIn(dir.Path() + "/dst"), std::vector<std::string>{"a.mp3"});
        EXPECT_TRUE(files.FlushFolder(folder).Ok());
    }
}

TEST(PosixFileLayer, ExistingDestinationsAndFolders)
{
    TempDir dir;
    const std::string source = dir.Write("a.mp3", "new");
    const std::string existing = dir.Write("dst/a.mp3", "old");
    PosixFileLayer files;
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    EXPECT_EQ(files.CopyFile(source, dest, "a.mp3", {}).outcome, FileOutcome::AlreadyExists);
    EXPECT_EQ(ReadAll(existing), "old");
    // Replaced only while it is the very file meant.
    EntryFacts old;
    ASSERT_TRUE(files.Look(dest, "a.mp3", old).Ok());
    FileIdentity other = old.identity;
    ++other.inode;
    EXPECT_EQ(files.CopyFile(source, dest, "a.mp3", other).outcome, FileOutcome::AlreadyExists);
    EXPECT_EQ(ReadAll(existing), "old");
    EXPECT_TRUE(files.CopyFile(source, dest, "a.mp3", old.identity).Ok());
    EXPECT_EQ(ReadAll(existing), "new");
    EXPECT_EQ(NamesIn(dir.Path() + "/dst"), std::vector<std::string>{"a.mp3"});

    DestFolder made, again;
    EXPECT_TRUE(files.OpenSubfolder(dest, "folder", made).Ok());
    EXPECT_TRUE(made.Created());
    EXPECT_EQ(made.Path(), dir.Path() + "/dst/folder");
    EXPECT_TRUE(files.OpenSubfolder(dest, "folder", again).Ok());
    EXPECT_FALSE(again.Created());
    DestFolder tooLong;
    EXPECT_EQ(files.OpenSubfolder(dest, std::string(300, 'x'), tooLong).outcome, FileOutcome::InvalidName);

    DestFolder missing;
    const FileResult refused = files.OpenDestination(dir.Path() + "/none", missing);
    EXPECT_EQ(refused.outcome, FileOutcome::Other);
    EXPECT_NE(refused.reason.find(std::strerror(ENOENT)), std::string::npos) << refused.reason;
}

TEST(PosixFileLayer, NothingBelowTheDestinationThroughALink)
{
    TempDir dir;
    fs::create_directories(dir.Path() + "/dst");
    fs::create_directories(dir.Path() + "/outside");
    fs::create_directory_symlink(dir.Path() + "/outside", dir.Path() + "/dst/Artist");
    fs::create_symlink("/nonexistent", dir.Path() + "/dst/Dangling");
    dir.Write("dst/Plain", "a file");
    const std::string source = dir.Write("a.mp3", "song");
    PosixFileLayer files;
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"Artist", "リンク"},
        {"Dangling", "リンク"},
        {"Plain", "フォルダでない"},
    };
    for (const auto& c : cases) {
        DestFolder folder;
        const FileResult opened = files.OpenSubfolder(dest, c.name, folder);
        EXPECT_EQ(opened.outcome, FileOutcome::Other) << c.name;
        EXPECT_NE(opened.reason.find(c.reason), std::string::npos) << c.name << ": " << opened.reason;
    }
    // A link under a song's name is another thing than the song: never
    // followed, never replaced by a copy made without overwrite.
    fs::create_symlink(dir.Path() + "/outside/x.mp3", dir.Path() + "/dst/x.mp3");
    std::string reason;
    EXPECT_EQ(files.Examine(dest, "x.mp3", source, reason, false), EntryMatch::Different);
    EXPECT_EQ(files.CopyFile(source, dest, "x.mp3", {}).outcome, FileOutcome::AlreadyExists);
    EXPECT_TRUE(fs::is_empty(dir.Path() + "/outside"));
    // The destination itself is the user's choice: a link to it is followed.
    fs::create_directory_symlink(dir.Path() + "/dst", dir.Path() + "/via");
    DestFolder via;
    EXPECT_TRUE(files.OpenDestination(dir.Path() + "/via", via).Ok());
}

TEST(PosixFileLayer, ExamineTellsTheSameSongFromAnother)
{
    TempDir dir;
    const std::string content = Content(600 << 10);
    const std::string source = dir.Write("src/a.mp3", content);
    SetTime(source, 1700000001, 250);
    std::string other = content;
    other[500 << 10] ^= 1; // same size, one byte apart, past the first slice
    const struct {
        const char* name;
        std::string bytes; // "" makes a folder
        time_t seconds;
        long nanoseconds;
        EntryMatch match;
    } cases[] = {
        {"same size and time", content, 1700000001, 250, EntryMatch::SameSong},
        {"time to the second", content, 1700000001, 0, EntryMatch::SameSong},
        {"FAT two-second step", content, 1700000000, 0, EntryMatch::SameSong},
        {"other time, same bytes", content, 1600000000, 0, EntryMatch::SameSong},
        {"other time, other bytes", other, 1600000000, 0, EntryMatch::Different},
        {"same time, other size", content.substr(1), 1700000001, 250, EntryMatch::Different},
        {"a folder", "", 1700000001, 250, EntryMatch::Different},
    };
    PosixFileLayer files;
    fs::create_directory(dir.Path() + "/dst");
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    for (const auto& c : cases) {
        const std::string path = dir.Path() + "/dst/" + c.name;
        if (c.bytes.empty())
            fs::create_directory(path);
        else
            dir.Write(std::string("dst/") + c.name, c.bytes);
        SetTime(path, c.seconds, c.nanoseconds);
        std::string reason;
        EXPECT_EQ(files.Examine(dest, c.name, source, reason, false), c.match) << c.name;
    }
    std::string reason;
    EXPECT_EQ(files.Examine(dest, "none", source, reason, false), EntryMatch::Absent);
}

TEST(PosixFileLayer, FailuresLeaveNothingBehindAndSayWhy)
{
    TempDir dir;
    const std::string source = dir.Write("a.mp3", "data");
    fs::create_directory(dir.Path() + "/dst");
    const std::string fifo = dir.Path() + "/fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PosixFileLayer files;
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    const struct {
        const char* name;
        std::string source, destination;
        FileOutcome outcome;
        std::string reason;
    } cases[] = {
        {"missing source", dir.Path() + "/none.mp3", "x.mp3", FileOutcome::Other, std::strerror(ENOENT)},
        {"FIFO source", fifo, "x.mp3", FileOutcome::Other, "通常のファイルではありません"},
        {"folder source", dir.Path() + "/dst", "x.mp3", FileOutcome::Other, "通常のファイルではありません"},
        {"name too long", source, std::string(300, 'x') + ".mp3", FileOutcome::InvalidName,
         std::strerror(ENAMETOOLONG)},
        // The size at open is what the copy must hold; /proc files say 0
        // and give more: a source that grows while copied.
        {"source grows", "/proc/self/status", "x.mp3", FileOutcome::Other, "大きくなりました"},
    };
    for (const auto& c : cases) {
        const FileResult copied = files.CopyFile(c.source, dest, c.destination, {});
        EXPECT_EQ(copied.outcome, c.outcome) << c.name;
        EXPECT_NE(copied.reason.find(c.reason), std::string::npos) << c.name << ": " << copied.reason;
        EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty()) << c.name;
    }
}

TEST(PosixFileLayer, WriteFailingHalfWayLeavesNoFile)
{
    TempDir dir;
    const std::string source = dir.Write("big.mp3", Content(256 * 1024));
    fs::create_directory(dir.Path() + "/dst");
    // Writes past 64 KiB fail with EFBIG: a real write failure in mid-copy.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    PosixFileLayer files;
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    const FileResult copied = files.CopyFile(source, dest, "big.mp3", {});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(copied.outcome, FileOutcome::Other);
    EXPECT_NE(copied.reason.find(std::strerror(EFBIG)), std::string::npos) << copied.reason;
    EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty());
}

TEST(PosixFileLayer, FullFileSystemLeavesNoFile)
{
    TempDir dir;
    const std::string mountPoint = dir.Path() + "/small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const std::string source = dir.Write("big.mp3", Content(256 * 1024));
    FileResult copied;
    std::vector<std::string> left;
    {
        PosixFileLayer files;
        const DestFolder dest = Open(files, mountPoint);
        copied = files.CopyFile(source, dest, "big.mp3", {});
        left = NamesIn(mountPoint);
    }
    ::umount(mountPoint.c_str());
    // Said as a full destination, which ends a run.
    EXPECT_EQ(copied.outcome, FileOutcome::DestinationFull);
    EXPECT_NE(copied.reason.find(std::strerror(ENOSPC)), std::string::npos) << copied.reason;
    EXPECT_TRUE(left.empty());
}

// The real layer with the source's reads in a test's hand: faults a real
// file system cannot be made to show (a failing device, a file cut short).
class FaultySource : public PosixFileLayer {
public:
    std::function<ssize_t(int call, size_t size)> fault; // a result to give, or 1 to copy as usual
    int calls = 0;
    // As on a file system without unnamed files (FAT): named temporary files.
    bool named = false;

protected:
    int OpenUnnamed(int folderFd) override
    {
        if (!named)
            return PosixFileLayer::OpenUnnamed(folderFd);
        errno = EOPNOTSUPP;
        return -1;
    }

    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        const ssize_t injected = fault ? fault(++calls, size) : 1;
        if (injected != 1)
            return injected;
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }
};

TEST(PosixFileLayer, ReadFaultsFailTheCopy)
{
    TempDir dir;
    const std::string source = dir.Write("big.mp3", Content(1 << 20));
    fs::create_directory(dir.Path() + "/dst");
    const struct {
        const char* name;
        std::function<ssize_t(int, size_t)> fault;
        std::string reason;
    } cases[] = {
        {"read error in the second slice", [](int call, size_t) { return call == 2 ? -EIO : 1; },
         std::strerror(EIO)},
        {"source ends early", [](int call, size_t) { return call == 3 ? 0 : 1; }, "途中で終わりました (524288 / 1048576"},
        {"source vanishes", [](int, size_t) { return -ENODEV; }, std::strerror(ENODEV)},
    };
    for (const auto& c : cases) {
        FaultySource files;
        files.fault = c.fault;
        const DestFolder dest = Open(files, dir.Path() + "/dst");
        const FileResult copied = files.CopyFile(source, dest, "big.mp3", {});
        EXPECT_EQ(copied.outcome, FileOutcome::Other) << c.name;
        EXPECT_NE(copied.reason.find(c.reason), std::string::npos) << c.name << ": " << copied.reason;
        EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty()) << c.name;
    }
}

// The progress of a copy moves slice by slice, within one large copy, and
// names the copy in hand with its size; the next copy starts its own bytes
// at 0 while the run's go on.
TEST(PosixFileLayer, ProgressMovesWithinACopy)
{
    TempDir dir;
    const std::string source = dir.Write("big.mp3", Content(1 << 20));
    fs::create_directory(dir.Path() + "/dst");
    CopyProgress progress;
    FaultySource files;
    files.SetProgress(&progress);
    std::vector<uint64_t> seen; // at the start of each slice
    std::vector<CopyProgress::File> inHand;
    files.fault = [&](int, size_t) {
        seen.push_back(progress.Bytes());
        inHand.push_back(progress.InHand());
        return ssize_t{1};
    };
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    ASSERT_TRUE(files.CopyFile(source, dest, "big.mp3", {}).Ok());
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_TRUE(std::ranges::adjacent_find(seen, std::greater_equal<>()) == seen.end()) << seen.size();
    EXPECT_EQ(progress.Bytes(), uint64_t{1} << 20);
    for (size_t i = 0; i < inHand.size(); ++i) {
        EXPECT_EQ(inHand[i].name, "big.mp3");
        EXPECT_EQ(inHand[i].bytes, uint64_t{1} << 20);
        EXPECT_EQ(inHand[i].bytesDone, seen[i]);
    }

    seen.clear();
    inHand.clear();
    ASSERT_TRUE(files.CopyFile(source, dest, "again.mp3", {}).Ok());
    ASSERT_FALSE(inHand.empty());
    EXPECT_EQ(inHand.front().name, "again.mp3");
    EXPECT_EQ(inHand.front().bytesDone, 0u);
    EXPECT_EQ(seen.front(), uint64_t{1} << 20);
    const CopyProgress::File done = progress.InHand();
    EXPECT_EQ(done.bytesDone, done.bytes);
}

TEST(PosixFileLayer, AbandonedCopiesLeaveNoFile)
{
    TempDir dir;
    const std::string source = dir.Write("big.mp3", Content(1 << 20));
    fs::create_directory(dir.Path() + "/dst");

    // Between two slices: the copy sees the flag and stops.
    std::atomic<int32_t> abandon{0};
    FaultySource files;
    files.SetAbandonFlag(&abandon);
    files.fault = [&](int call, size_t) {
        if (call == 2)
            abandon = 1;
        return ssize_t{1};
    };
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    EXPECT_EQ(files.CopyFile(source, dest, "big.mp3", {}).outcome, FileOutcome::Abandoned);
    EXPECT_EQ(files.calls, 2);
    EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty());

    // In a read that does not return: removed from outside, and the copy,
    // once its read comes back, never takes its name. An unnamed copy is
    // seen by nobody meanwhile; a named one is removed.
    for (const bool named : {false, true}) {
        std::mutex lock;
        std::condition_variable changed;
        bool stalled = false, released = false;
        FaultySource stuck;
        stuck.named = named;
        stuck.fault = [&](int call, size_t) {
            if (call == 2) {
                std::unique_lock hold(lock);
                stalled = true;
                changed.notify_all();
                changed.wait(hold, [&] { return released; });
            }
            return ssize_t{1};
        };
        const DestFolder folder = Open(stuck, dir.Path() + "/dst");
        FileResult copied;
        std::thread worker([&] { copied = stuck.CopyFile(source, folder, "big.mp3", {}); });
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return stalled; });
        }
        EXPECT_EQ(NamesIn(dir.Path() + "/dst").size(), named ? 1u : 0u); // the temporary file
        stuck.RemoveCopyInFlight();
        EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty());
        {
            const std::lock_guard hold(lock);
            released = true;
        }
        changed.notify_all();
        worker.join();
        EXPECT_EQ(copied.outcome, FileOutcome::Abandoned);
        EXPECT_TRUE(NamesIn(dir.Path() + "/dst").empty());
    }
}

TEST(PosixFileLayer, TemporaryFilesOfKilledRunsAreRemovedButNotThoseOfLiveRuns)
{
    TempDir dir;
    // Only names of exactly the temporary form are ours; the rest look alike
    // but may be the user's (or a song's).
    const char* const notOurs[] = {".merrowby", ".merrowby-0123456789ABCDEF.part", ".merrowby-0123456789abcde.part",
                                   ".merrowby-0123456789abcdef.part.mp3", ".merrowby-0123456789abcdef0.part",
                                   ".merrowby-Ab12Cd", ".merrowby-notes.txt"};
    for (const char* name : {"dst/.merrowby-0123456789abcdef.part", "dst/G/.merrowby-fedcba9876543210.part",
                             "dst/keep.mp3"})
        dir.Write(name, "x");
    for (const char* name : notOurs)
        dir.Write(std::string("dst/") + name, "x");
    fs::create_directory(dir.Path() + "/dst/.merrowby-folder");
    fs::create_symlink(dir.Path() + "/dst/keep.mp3", dir.Path() + "/dst/.merrowby-link");
    PosixFileLayer files;
    {
        // A live run works in G: it holds the folder under its shared lock.
        const int live = ::open((dir.Path() + "/dst/G").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(live, LOCK_SH), 0);
        const DestFolder dest = Open(files, dir.Path() + "/dst");
        DestFolder group;
        ASSERT_TRUE(files.OpenSubfolder(dest, "G", group).Ok());
        EXPECT_EQ(NamesIn(dir.Path() + "/dst/G"), std::vector<std::string>{".merrowby-fedcba9876543210.part"});
        ::close(live);
    }
    std::vector<std::string> kept(std::begin(notOurs), std::end(notOurs));
    kept.insert(kept.end(), {".merrowby-folder", ".merrowby-link", "G", "keep.mp3"});
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(NamesIn(dir.Path() + "/dst"), kept);
    // That run ended (killed or not): the next run into G clears it.
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    DestFolder group;
    ASSERT_TRUE(files.OpenSubfolder(dest, "G", group).Ok());
    EXPECT_TRUE(NamesIn(dir.Path() + "/dst/G").empty());
}

// The real layer with the swap of two names in a test's hand: a file
// system without it (NTFS and FAT through FUSE answer EINVAL), or one that
// swaps once and then fails, as a disk pulled out in the middle would.
class SwapInHand : public PosixFileLayer {
public:
    std::function<int(int call)> swap; // an errno to fail with, or 0 to swap
    int calls = 0;

protected:
    int Exchange(int folderFd, const std::string& one, const std::string& other) override
    {
        if (const int error = swap(++calls)) {
            errno = error;
            return -1;
        }
        return PosixFileLayer::Exchange(folderFd, one, other);
    }
};

FileIdentity IdentityOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino, true};
}

// Replacing a file, with and without the swap: only the very file meant
// goes, the copy takes its name, and no other name is left behind, not even
// where the name is 255 bytes long (a rename over it is two steps on NTFS
// through FUSE, which left the file replaced under a name of its own).
TEST(PosixFileLayer, ReplacingTakesOnlyTheFileMeantAndLeavesNoOtherName)
{
    TempDir dir;
    const std::string source = dir.Write("src/a.mp3", Content(3000, 1));
    for (const bool swaps : {true, false}) {
        for (const std::string& name : {std::string("a.mp3"), std::string(251, 'n') + ".mp3"}) {
            const std::string label = std::string(swaps ? "swap, " : "no swap, ") + std::to_string(name.size());
            fs::remove_all(dir.Path() + "/dst");
            const std::string old = dir.Write("dst/" + name, "the earlier copy");
            SwapInHand files;
            files.swap = [&](int) { return swaps ? 0 : EINVAL; };
            const DestFolder dest = Open(files, dir.Path() + "/dst");
            ASSERT_TRUE(files.CopyFile(source, dest, name, IdentityOf(old)).Ok()) << label;
            EXPECT_EQ(ReadAll(old), Content(3000, 1)) << label;
            EXPECT_EQ(NamesIn(dir.Path() + "/dst"), std::vector<std::string>{name}) << label;

            // Another file under the name (the user's since): it stays, the
            // copy does not take the name, and nothing else is left.
            const FileIdentity meant = IdentityOf(old);
            fs::rename(dir.Write("user", "the user's own"), old); // never the inode just freed
            const FileResult refused = files.CopyFile(source, dest, name, meant);
            EXPECT_EQ(refused.outcome, FileOutcome::AlreadyExists) << label;
            EXPECT_EQ(ReadAll(old), "the user's own") << label;
            EXPECT_EQ(NamesIn(dir.Path() + "/dst"), std::vector<std::string>{name}) << label;
        }
    }
}

// A file swapped out of its name that cannot be swapped back (the user's,
// found under the name at the last moment) is never of the form the sweep
// removes: the failure says where it is, and the next run keeps it.
TEST(PosixFileLayer, AFileSwappedAsideOutlivesTheSweepAndIsNamed)
{
    TempDir dir;
    const std::string source = dir.Write("src/a.mp3", Content(3000, 2));
    const std::string old = dir.Write("dst/a.mp3", "the earlier copy");
    const FileIdentity meant = IdentityOf(old);
    fs::rename(dir.Write("user", "the user's own"), old); // never the inode just freed
    SwapInHand files;
    files.swap = [](int call) { return call == 1 ? 0 : EIO; };
    const DestFolder dest = Open(files, dir.Path() + "/dst");
    const FileResult failed = files.CopyFile(source, dest, "a.mp3", meant);
    EXPECT_EQ(failed.outcome, FileOutcome::Other);
    std::vector<std::string> names = NamesIn(dir.Path() + "/dst");
    ASSERT_EQ(names.size(), 2u);
    const std::string aside = names[0] == "a.mp3" ? names[1] : names[0];
    EXPECT_EQ(ReadAll(dir.Path() + "/dst/" + aside), "the user's own");
    EXPECT_NE(failed.reason.find(aside + " にあります"), std::string::npos) << failed.reason;

    PosixFileLayer next;
    Open(next, dir.Path() + "/dst");
    EXPECT_EQ(NamesIn(dir.Path() + "/dst"), names);
}

} // namespace

namespace {

// Which mounts hold a file system Windows uses: by type, by FUSE subtype,
// and for a FUSE mount without one by the boot sector of what was mounted.
TEST(PosixFileLook, WindowsFileSystems)
{
    TempDir dir;
    std::string ntfs(512, '\0');
    ntfs.replace(3, 8, "NTFS    ");
    std::string fat32(512, '\0');
    fat32.replace(82, 8, "FAT32   ");
    const std::string ntfsImage = dir.Write("ntfs.img", ntfs);
    const std::string fatImage = dir.Write("fat.img", fat32);
    const std::string other = dir.Write("ext4.img", std::string(512, '\0'));
    const struct {
        const char* type;
        std::string source;
        bool windows;
    } cases[] = {
        {"vfat", "/dev/sdb1", true},   {"msdos", "/dev/sdb1", true},    {"exfat", "/dev/sdb1", true},
        {"ntfs3", "/dev/sdb1", true},  {"ext4", "/dev/sdb1", false},    {"btrfs", "/dev/sdb1", false},
        {"fuseblk", "/dev/sdb1", true}, {"fuse.fusefat", "fusefat", true}, {"fuse.exfat", "/dev/sdb1", true},
        {"fuse.ntfs-3g", "/dev/sdb1", true}, {"fuse.sshfs", "me@host:", false}, {"fuse", ntfsImage, true},
        {"fuse", fatImage, true},      {"fuse", other, false},          {"fuse", dir.Path() + "/none", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWindowsFileSystem(DriveMount{"/mnt", 0, 40, c.type, c.source}), c.windows) << c.type << " " << c.source;
}

} // namespace
