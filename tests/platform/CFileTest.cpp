// The file layer: buffered reads that agree with the file, and opening that
// never blocks on entries that are not regular files.
#include "TempDir.h"
#include "platform/CFile.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Drives CFile over real entries in a temporary folder. A path is set first, which already yields
// the file name; then Open decides by the kind of entry, and Seek and Read are compared with a
// copy of the content in memory. After Close the length and further reads are zero.
TEST(CFile, NamesComeFromThePath)
{
    CFile file;
    file.SetFilePath("/media/IPOD/iPod_Control/Music/F01/ABCD.mp3");
    EXPECT_EQ(file.GetFileName(), "ABCD.mp3");
    EXPECT_EQ(file.GetFileTitle(), "ABCD.mp3");
    file.SetFilePath("plain.mp3");
    EXPECT_EQ(file.GetFileName(), "plain.mp3");
}

TEST(CFile, ReadsAndSeeksAgreeWithTheFile)
{
    TempDir dir;
    std::string content(100000, '\0');
    // The fixed seed repeats the same content, offsets and sizes on every run with the same
    // library, so a failing read can be reproduced.
    std::mt19937 random(7);
    for (auto& c : content)
        c = static_cast<char>(random());
    CFile file;
    file.SetFilePath(dir.Write("data.bin", content));
    ASSERT_EQ(file.Open(), 1);
    EXPECT_EQ(file.GetLength(), content.size());

    // Small and large reads, forwards and backwards, across buffer edges and
    // past the end.
    std::uniform_int_distribution<uint32_t> offset(0, 101000), size(0, 20000);
    std::string buffer;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t at = offset(random);
        // One read in three may reach 20000 bytes; the others ask for 0 to 63, so a zero count
        // occurs too.
        const uint32_t count = i % 3 == 0 ? size(random) : size(random) % 64;
        buffer.assign(count, '\0');
        // A seek past the end is not clamped: 100500 comes back as 100500.
        EXPECT_EQ(file.Seek(at), at);
        const uint32_t got = file.Read(buffer.data(), count);
        // At 99990 a read of 64 gives min(64, 10) = 10. The test for the end comes first because
        // the unsigned subtraction would wrap beyond it.
        const uint64_t expected = at >= content.size() ? 0 : std::min<uint64_t>(count, content.size() - at);
        ASSERT_EQ(got, expected) << "read " << count << " at " << at;
        // substr throws when its start lies beyond the size, hence the clamp.
        ASSERT_EQ(buffer.substr(0, got), content.substr(std::min<uint64_t>(at, content.size()), got));
        EXPECT_EQ(file.GetPosition(), at + got);
    }
    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Read(buffer.data(), 1), 0u);
}

TEST(CFile, EntriesThatAreNotRegularFilesCannotBeOpened)
{
    TempDir dir;
    const std::string fifo = dir.Path() + "/fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path() + "/folder.mp3";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string dangling = dir.Path() + "/dangling.mp3";
    ASSERT_EQ(::symlink("/nonexistent/target.mp3", dangling.c_str()), 0);
    const std::string socketPath = dir.Path() + "/socket.mp3";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte of the cleared address remains to end the path; copy
    // writes none.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    for (const std::string& path : {fifo, folder, dangling, socketPath, std::string("/dev/null"), dir.Path() + "/none"}) {
        CFile file;
        file.SetFilePath(path);
        EXPECT_EQ(file.Open(), 0) << path; // a FIFO without a writer would hang here if opened blocking
        EXPECT_EQ(file.GetFilePath(), path);
    }
    ::close(sock);

    // A link to a regular file is that file.
    const std::string target = dir.Write("real.mp3", "abc");
    const std::string link = dir.Path() + "/link.mp3";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    CFile file;
    file.SetFilePath(link);
    EXPECT_EQ(file.Open(), 1);
    EXPECT_EQ(file.GetLength(), 3u);
}

} // namespace
