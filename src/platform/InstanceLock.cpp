/*
 * Keeps one instance per user by holding flock on a file for as long as the object lives. The
 * first TryLock makes the folder, checks it, then opens and checks the file; the descriptor is
 * kept, so a later try goes straight to flock. Any failure other than a held lock goes through
 * Fail, which closes the descriptor, so the next try starts afresh.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLockName[] = "MyAppMutex";

std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string();
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives "."; "/" and "." give themselves, which ends
// the recursion in MakeFolders.
std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes folder and the folders above it that are missing, each for the user
// alone. False with errno set when one cannot be made.
bool MakeFolders(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = Parent(folder);
    if (parent == folder || !MakeFolders(parent))
        return false;
    // EEXIST counts as success here as well, since another process may have made the folder in the
    // meantime.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string CInstanceLock::DefaultPath()
{
    if (const std::string runtime = FromEnv("XDG_RUNTIME_DIR"); !runtime.empty())
        return runtime + "/" + kLockName;
    std::string cache = FromEnv("XDG_CACHE_HOME");
    if (cache.empty())
        cache = FromEnv("HOME") + "/.cache";
    return cache + "/merrowby/" + kLockName;
}

CInstanceLock::CInstanceLock(std::string path) : m_path(std::move(path)) {}

CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

// The reason is already a string when this runs, so the close cannot change the errno it was made
// from.
bool CInstanceLock::Fail(const std::string& path, const std::string& reason)
{
    m_problem = path + " (" + reason + ")";
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return false;
}

bool CInstanceLock::TryLock()
{
    m_problem.clear();
    if (m_fd < 0) {
        const std::string folder = Parent(m_path);
        if (!MakeFolders(folder))
            return Fail(folder, std::strerror(errno));
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            return Fail(folder, std::strerror(errno));
        if (dir.st_uid != ::geteuid() || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return Fail(folder, "他のユーザーも書き込めるフォルダです");
        // O_NOFOLLOW: a link planted here is refused, never followed.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return Fail(m_path, std::strerror(errno));
        // Asks the open descriptor, not the path, so the file checked is the very one that gets
        // locked.
        struct stat file {};
        if (::fstat(m_fd, &file) != 0)
            return Fail(m_path, std::strerror(errno));
        if (!S_ISREG(file.st_mode))
            return Fail(m_path, "通常のファイルではありません");
        if (file.st_uid != ::geteuid())
            return Fail(m_path, "他のユーザーのファイルです");
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return Fail(m_path, std::strerror(errno));
    // Another holder: m_problem stays empty, which tells this case from a failure, and the
    // descriptor stays open for the next try.
    return false;
}
