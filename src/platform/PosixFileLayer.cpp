#include "platform/PosixFileLayer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor and, unless released, removes the file it was made for.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~TemporaryFile()
    {
        Close();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    int Close()
    {
        const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }
    // The file has its final name now: keep it.
    void Release() { m_path.clear(); }

private:
    int m_fd;
    std::string m_path;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Copies go in slices, and the write-back of each slice starts as soon as it
// is written: the disk works while the next slice is copied, so the fsync
// before the rename waits only for the last slices, not the whole file.
constexpr size_t kSlice = 256 << 10;

// Only a hint to start writing; the fsync that follows is what counts.
void StartWriteBack(int out, off_t offset, size_t length)
{
    ::sync_file_range(out, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Plain read and write, for file systems that cannot copy between files in
// the kernel. Gives 0 or an errno value.
int CopyByReadWrite(int in, int out, off_t from)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(kSlice);
    off_t offset = from;
    while (true) {
        const ssize_t got = ::pread(in, buffer.get(), kSlice, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno;
            done += put;
        }
        StartWriteBack(out, offset, static_cast<size_t>(got));
        offset += got;
    }
}

// Gives 0 or an errno value.
int CopyData(int in, int out)
{
    off_t copied = 0;
    while (true) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kSlice, 0);
        if (n > 0) {
            StartWriteBack(out, copied, static_cast<size_t>(n));
            copied += n;
            continue;
        }
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // Not offered between these files: fall back where the kernel stopped.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return CopyByReadWrite(in, out, copied);
        return errno;
    }
}

// Gives the final name to the finished copy. Gives 0 or an errno value.
int Publish(const std::string& from, const std::string& to, bool failIfExists)
{
    if (!failIfExists)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system lacks an atomic no-replace rename: a hard link fails
    // just as atomically when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Neither (FAT): test, then rename; a plain rename also reports a name
    // the file system refuses.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

FileOutcome OutcomeOfErrno(int error)
{
    switch (error) {
    case 0:
        return FileOutcome::Ok;
    case EEXIST:
        return FileOutcome::AlreadyExists;
    case EINVAL:
    case EILSEQ:
    case ENAMETOOLONG:
        return FileOutcome::InvalidName;
    default:
        return FileOutcome::Other;
    }
}

FileOutcome PosixFileLayer::CreateFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? FileOutcome::Ok : OutcomeOfErrno(errno);
}

bool PosixFileLayer::EntryExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

FileOutcome PosixFileLayer::CopyFile(const std::string& source, const std::string& destination, bool failIfExists)
{
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0)
        return FileOutcome::Other;
    if (!S_ISREG(st.st_mode))
        return FileOutcome::Other;

    std::string pattern = FolderOf(destination) + ".merrowby-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return OutcomeOfErrno(errno);
    TemporaryFile temp(fd, pattern);

    if (CopyData(in.Get(), temp.Fd()) != 0 || ::fchmod(temp.Fd(), st.st_mode & 07777) != 0)
        return FileOutcome::Other;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(temp.Fd(), times) != 0 || ::fsync(temp.Fd()) != 0 || temp.Close() != 0)
        return FileOutcome::Other;
    const int error = Publish(temp.Path(), destination, failIfExists);
    if (error != 0)
        return OutcomeOfErrno(error);
    temp.Release();
    return FileOutcome::Ok;
}
