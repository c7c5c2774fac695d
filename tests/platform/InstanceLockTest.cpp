// The single-instance lock.
#include "TempDir.h"
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(InstanceLock, OneHolderAtATime)
{
    TempDir dir;
    const std::string path = dir.Path() + "/MyAppMutex";
    auto first = std::make_unique<CInstanceLock>(path);
    ASSERT_TRUE(first->TryLock());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CInstanceLock second(path);
    EXPECT_FALSE(second.TryLock());
    first.reset(); // the first instance ends
    EXPECT_TRUE(second.TryLock());
}

TEST(InstanceLock, LinkPlantedAtThePathIsNotFollowed)
{
    TempDir dir;
    const std::string target = dir.Write("target", "keep");
    const std::string path = dir.Path() + "/MyAppMutex";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    CInstanceLock lock(path);
    EXPECT_FALSE(lock.TryLock());
}

} // namespace
