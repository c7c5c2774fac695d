// The single-instance lock.
#include "TempDir.h"
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the lock through CInstanceLock objects on paths in a temporary folder, two of them
// standing for two instances of the program. TryLock gives the answer, and Problem then separates
// the two kinds of refusal: it is empty when another holder has the lock, and has text when
// something about the path is wrong.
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
    EXPECT_EQ(second.Problem(), ""); // a running instance is no problem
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
    // The reason is the system's own text for ELOOP, so the link itself is refused, whatever its
    // target is.
    EXPECT_EQ(lock.Problem(), path + " (" + std::strerror(ELOOP) + ")");
}

// What stands in the lock's way is refused with the path and the reason.
TEST(InstanceLock, WhatStandsInTheWayIsNamed)
{
    TempDir dir;
    const std::string folder = dir.Path() + "/shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, so chmod is needed to get write permission for
    // everybody.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0); // as /tmp is
    CInstanceLock shared(folder + "/MyAppMutex");
    EXPECT_FALSE(shared.TryLock());
    // Here the folder is named, not the lock path, as the folder is what has to change.
    EXPECT_EQ(shared.Problem(), folder + " (他のユーザーも書き込めるフォルダです)");

    const std::string path = dir.Path() + "/MyAppMutex";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    CInstanceLock planted(path);
    EXPECT_FALSE(planted.TryLock());
    EXPECT_EQ(planted.Problem(), path + " (" + std::strerror(EISDIR) + ")");

    const std::string file = dir.Write("file", "x");
    // The parent is a regular file, so nothing can be created below it.
    CInstanceLock below(file + "/MyAppMutex");
    EXPECT_FALSE(below.TryLock());
    EXPECT_NE(below.Problem(), "");
}

// Without a runtime folder the lock lives in a folder of the user's cache
// that only the user can write, made when missing.
TEST(InstanceLock, WithoutARuntimeFolderTheLockIsInThePrivateCache)
{
    TempDir dir;
    const std::string cache = dir.Path() + "/cache";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the environment changes, because setenv and unsetenv may invalidate what
    // getenv returned. Later the old pointers are only compared with null, which tells an unset
    // variable from an empty one.
    const std::string savedRuntime = runtime != nullptr ? runtime : "";
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = cacheHome != nullptr ? cacheHome : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // The variables are restored right after this call, before an assertion can leave the test.
    const std::string path = CInstanceLock::DefaultPath();
    runtime != nullptr ? ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    cacheHome != nullptr ? ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(path, cache + "/merrowby/MyAppMutex");
    CInstanceLock lock(path);
    ASSERT_TRUE(lock.TryLock()) << lock.Problem();
    struct stat st {};
    ASSERT_EQ(::stat((cache + "/merrowby").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
