// A backup folder's check as a front end drives it: progress as a value
// read from another thread, and a stop between copies or within one.
// What the check finds of each copy is held to by the CLI's verify tests.
#include "TempDir.h"
#include "backup/BackupCheck.h"
#include "backup/CopyCatalogue.h"
#include "platform/Checksum.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Sparse, so it costs no disk, yet long to read even on a fast machine: a
// stop comes within it.
constexpr uint64_t kLargeCopy = 16ull << 30;

// A destination whose catalogue records its files a-small.mp3 (3000 bytes),
// b-large.mp3 (kLargeCopy, its checksum unrecorded; 4000 bytes and recorded
// when not large) and c-last.mp3 (5000), in that order.
class Destination {
public:
    explicit Destination(bool large)
    {
        m_dir.Write("a-small.mp3", std::string(3000, 'a'));
        const std::string middle = m_dir.Write("b-large.mp3", std::string(large ? 0 : 4000, 'b'));
        if (large) {
            EXPECT_EQ(::truncate(middle.c_str(), static_cast<off_t>(kLargeCopy)), 0);
        }
        m_dir.Write("c-last.mp3", std::string(5000, 'c'));
        std::vector<CopyRecord> records;
        for (const char* copy : {"a-small.mp3", "b-large.mp3", "c-last.mp3"})
            records.push_back(Record(copy));
        CopyCatalogue catalogue;
        EXPECT_TRUE(catalogue.Open(m_dir.Path(), CopyCatalogue::Access::ReadWrite));
        catalogue.Keep(records);
    }

    const std::string& Path() const { return m_dir.Path(); }

private:
    CopyRecord Record(const std::string& copy) const
    {
        CopyRecord record;
        record.copy = copy;
        struct stat st {};
        EXPECT_EQ(::stat((Path() + "/" + copy).c_str(), &st), 0);
        record.size = static_cast<uint64_t>(st.st_size);
        record.copyTime = st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec;
        if (record.size < kLargeCopy) {
            const int fd = ::open((Path() + "/" + copy).c_str(), O_RDONLY | O_CLOEXEC);
            uint64_t size = 0;
            EXPECT_EQ(Checksum::OfFile(fd, record.checksum, size), 0);
            ::close(fd);
        }
        return record;
    }

    TempDir m_dir;
};

TEST(BackupCheck, ProgressCountsCopiesAndBytesUpToTheEnd)
{
    Destination dest(false);
    std::atomic<int32_t> stop{0};
    BackupCheck check(dest.Path(), stop);
    EXPECT_EQ(check.Progress().copies, 0);
    ASSERT_TRUE(check.Open().Ok());
    const CheckProgress before = check.Progress();
    EXPECT_EQ(before.copies, 3);
    EXPECT_EQ(before.bytes, 12000u);
    EXPECT_EQ(before.copiesDone, 0);
    EXPECT_EQ(before.bytesDone, 0u);
    EXPECT_EQ(before.copyInHand, "");

    const CheckResult result = check.Execute();
    const CheckProgress after = check.Progress();
    EXPECT_EQ(after.copiesDone, 3);
    EXPECT_EQ(after.bytesDone, 12000u);
    EXPECT_EQ(after.copyInHand, "c-last.mp3");
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.ok, 3);
}

// Read from another thread while the large copy is in hand, its bytes move
// before it counts as done; a stop then ends the check within it.
TEST(BackupCheck, ProgressMovesWithinACopyAndAStopEndsIt)
{
    Destination dest(true);
    std::atomic<int32_t> stop{0};
    BackupCheck check(dest.Path(), stop);
    ASSERT_TRUE(check.Open().Ok());
    CheckResult result;
    std::thread worker([&] { result = check.Execute(); });
    CheckProgress within;
    do
        within = check.Progress();
    while (within.copiesDone < 2 && !(within.copyInHand == "b-large.mp3" && within.bytesDone > 3000));
    stop.store(1);
    worker.join();

    ASSERT_EQ(within.copiesDone, 1) << "the large copy was read before the test could stop it";
    EXPECT_EQ(within.bytes, 3000 + kLargeCopy + 5000);
    EXPECT_LT(within.bytesDone, 3000 + kLargeCopy);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.Checked(), 1);
    EXPECT_EQ(result.notChecked, 2);
    EXPECT_TRUE(result.problems.empty());
    const CheckProgress after = check.Progress();
    EXPECT_EQ(after.copiesDone, 1);
    EXPECT_LT(after.bytesDone, 3000 + kLargeCopy);
}

TEST(BackupCheck, StopBeforeTheStartChecksNothing)
{
    Destination dest(false);
    std::atomic<int32_t> stop{1};
    BackupCheck check(dest.Path(), stop);
    ASSERT_TRUE(check.Open().Ok());
    const CheckResult result = check.Execute();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.Checked(), 0);
    EXPECT_EQ(result.notChecked, 3);
    EXPECT_EQ(check.Progress().copiesDone, 0);
    EXPECT_EQ(check.Progress().copyInHand, "");
}

} // namespace
