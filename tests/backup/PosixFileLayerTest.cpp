// The real file layer: complete copies only, under the final name or not at all.
#include "TempDir.h"
#include "platform/PosixFileLayer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, so a test can see that no temporary file stayed.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Content(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(PosixFileLayer, CopyKeepsBytesModeAndTime)
{
    TempDir dir;
    const std::string content = Content(3 << 20);
    const std::string source = dir.Write("src/a.mp3", content);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    fs::create_directory(dir.Path() + "/dst");

    PosixFileLayer files;
    const std::string destination = dir.Path() + "/dst/a.mp3";
    EXPECT_FALSE(files.EntryExists(destination));
    ASSERT_EQ(files.CopyFile(source, destination, true), FileOutcome::Ok);
    EXPECT_TRUE(files.EntryExists(destination));
    EXPECT_EQ(ReadAll(destination), content);
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(Names(dir.Path() + "/dst"), std::vector<std::string>{"a.mp3"});
}

TEST(PosixFileLayer, ExistingDestinations)
{
    TempDir dir;
    const std::string source = dir.Write("a.mp3", "new");
    const std::string destination = dir.Write("dst/a.mp3", "old");
    PosixFileLayer files;
    EXPECT_EQ(files.CopyFile(source, destination, true), FileOutcome::AlreadyExists);
    EXPECT_EQ(ReadAll(destination), "old");
    EXPECT_EQ(files.CopyFile(source, destination, false), FileOutcome::Ok);
    EXPECT_EQ(ReadAll(destination), "new");
    EXPECT_EQ(Names(dir.Path() + "/dst"), std::vector<std::string>{"a.mp3"});

    EXPECT_EQ(files.CreateFolder(dir.Path() + "/folder"), FileOutcome::Ok);
    EXPECT_EQ(files.CreateFolder(dir.Path() + "/folder"), FileOutcome::AlreadyExists);
    EXPECT_EQ(files.CreateFolder(dir.Path() + "/missing/folder"), FileOutcome::Other);
    EXPECT_EQ(files.CreateFolder(dir.Path() + "/" + std::string(300, 'x')), FileOutcome::InvalidName);
}

TEST(PosixFileLayer, FailuresLeaveNothingBehind)
{
    TempDir dir;
    const std::string source = dir.Write("a.mp3", "data");
    fs::create_directory(dir.Path() + "/dst");
    const std::string fifo = dir.Path() + "/fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PosixFileLayer files;
    const struct {
        const char* name;
        std::string source, destination;
        FileOutcome outcome;
    } cases[] = {
        {"missing source", dir.Path() + "/none.mp3", dir.Path() + "/dst/x.mp3", FileOutcome::Other},
        {"FIFO source", fifo, dir.Path() + "/dst/x.mp3", FileOutcome::Other},
        {"folder source", dir.Path() + "/dst", dir.Path() + "/dst/x.mp3", FileOutcome::Other},
        {"name too long", source, dir.Path() + "/dst/" + std::string(300, 'x') + ".mp3", FileOutcome::InvalidName},
        {"missing folder", source, dir.Path() + "/none/x.mp3", FileOutcome::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files.CopyFile(c.source, c.destination, true), c.outcome) << c.name;
        EXPECT_TRUE(Names(dir.Path() + "/dst").empty()) << c.name;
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
    const FileOutcome outcome = files.CopyFile(source, dir.Path() + "/dst/big.mp3", true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(outcome, FileOutcome::Other);
    EXPECT_TRUE(Names(dir.Path() + "/dst").empty());
}

TEST(PosixFileLayer, FullFileSystemLeavesNoFile)
{
    TempDir dir;
    const std::string mountPoint = dir.Path() + "/small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const std::string source = dir.Write("big.mp3", Content(256 * 1024));
    PosixFileLayer files;
    const FileOutcome outcome = files.CopyFile(source, mountPoint + "/big.mp3", true);
    const std::vector<std::string> left = Names(mountPoint);
    ::umount(mountPoint.c_str());
    EXPECT_EQ(outcome, FileOutcome::Other);
    EXPECT_TRUE(left.empty());
}

} // namespace
