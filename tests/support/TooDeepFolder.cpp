/*
 * Builds the chain one level at a time relative to an open descriptor, so no call ever passes the
 * overlong path. The destructor walks the same levels again, using the count the constructor kept,
 * and removes them from the bottom up.
 */
#include "TooDeepFolder.h"

#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One level of the chain: long names reach PATH_MAX in some twenty levels.
const std::string kLevel(200, 'd');

int OpenFolder(int parentFd, const std::string& name)
{
    return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

TooDeepFolder::TooDeepFolder(const std::string& parent, const std::string& name, std::string_view song)
    : m_parent(parent), m_name(name), m_path(parent + "/" + name)
{
    if (::mkdir(m_path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + m_path);
    int fd = OpenFolder(AT_FDCWD, m_path);
    // Stops once the path has no room for its terminating null. With a PATH_MAX of 4096 and a
    // 50-byte start, 201 bytes a level make 21 levels.
    while (fd >= 0 && m_path.size() < PATH_MAX) {
        // The next folder is opened before this one is closed, so construction holds two folder
        // descriptors at most.
        const int next = ::mkdirat(fd, kLevel.c_str(), 0755) == 0 ? OpenFolder(fd, kLevel) : -1;
        ::close(fd);
        fd = next;
        ++m_levels;
        m_path += "/" + kLevel;
    }
    if (fd < 0)
        throw std::runtime_error("cannot make the folders below " + parent + "/" + name);
    const int file = ::openat(fd, "song.mp3", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, song.data(), song.size()) == static_cast<ssize_t>(song.size());
    if (file >= 0)
        ::close(file);
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write the song at the bottom of " + parent + "/" + name);
}

TooDeepFolder::~TooDeepFolder()
{
    // Down the chain, holding each folder, then up it removing each level.
    std::vector<int> fds{OpenFolder(AT_FDCWD, m_parent + "/" + m_name)};
    for (int level = 0; level < m_levels && fds.back() >= 0; ++level)
        fds.push_back(OpenFolder(fds.back(), kLevel));
    if (fds.back() >= 0)
        ::unlinkat(fds.back(), "song.mp3", 0);
    // Deepest first, since only an empty folder can be removed, and each removal needs the
    // descriptor of the folder above.
    for (size_t i = fds.size() - 1; i > 0; --i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        if (fds[i - 1] >= 0)
            ::unlinkat(fds[i - 1], kLevel.c_str(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0)
        ::close(fds[0]);
    ::rmdir((m_parent + "/" + m_name).c_str());
}
