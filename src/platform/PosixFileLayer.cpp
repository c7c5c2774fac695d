#include "platform/PosixFileLayer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kTemporaryPrefix[] = ".merrowby-";
// Why a copy that was read back different from its source failed.
constexpr char kVerifyFailed[] = "verify";

// Copies go in slices, and the write-back of each slice starts as soon as it
// is written: the disk works while the next slice is copied, so the fsync
// before the rename waits only for the last slices, not the whole file.
constexpr size_t kSlice = 256 << 10;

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
    int Release() { return std::exchange(m_fd, -1); }
    // Closes now; gives 0 or an errno value.
    int Close()
    {
        const int rc = m_fd >= 0 && ::close(m_fd) != 0 ? errno : 0;
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Only a hint to start writing; the fsync that follows is what counts.
void StartWriteBack(int out, off_t offset, size_t length)
{
    ::sync_file_range(out, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

FileResult Failure(FileOutcome outcome, std::string reason)
{
    return {outcome, std::move(reason)};
}

bool WriteSideError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

// A file's modification time as the copy kept it: equal, or cut to the whole
// second by a file system without finer times, or to the two-second step
// below it that FAT stores. Anything else is left to the bytes to decide.
bool SameTime(const struct stat& copy, const struct stat& source)
{
    const timespec& kept = copy.st_mtim;
    const timespec& given = source.st_mtim;
    if (kept.tv_sec == given.tv_sec && kept.tv_nsec == given.tv_nsec)
        return true;
    return kept.tv_nsec == 0 && (kept.tv_sec == given.tv_sec || kept.tv_sec == (given.tv_sec & ~time_t{1}));
}

// Reads up to size bytes; gives the count (short only at the end) or -1.
ssize_t ReadFully(int fd, char* buffer, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// True when both descriptors hold the same size bytes.
bool SameBytes(int a, int b, off_t size)
{
    const auto left = std::make_unique_for_overwrite<char[]>(kSlice);
    const auto right = std::make_unique_for_overwrite<char[]>(kSlice);
    for (off_t offset = 0; offset < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kSlice), size - offset));
        const ssize_t got = ReadFully(a, left.get(), want, offset);
        if (got != static_cast<ssize_t>(want) || ReadFully(b, right.get(), want, offset) != got
            || std::memcmp(left.get(), right.get(), want) != 0)
            return false;
        offset += got;
    }
    return true;
}

std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, '\0');
    for (char& c : suffix)
        c = kLetters[arc4random_uniform(sizeof kLetters - 1)];
    return suffix;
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

PosixFileLayer::PosixFileLayer() = default;

PosixFileLayer::~PosixFileLayer() = default;

std::string PosixFileLayer::Reason(const char* what, int error)
{
    char buffer[256];
    return std::string(what) + " (" + ::strerror_r(error, buffer, sizeof buffer) + ")";
}

FileResult PosixFileLayer::OpenExistingFolder(int parentFd, const std::string& name, bool followLinks, int& fd,
                                              const char* what)
{
    fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd >= 0)
        return {};
    const int error = errno;
    struct stat st {};
    if (!followLinks && ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return Failure(FileOutcome::Other, "フォルダの名前がリンクに使われています");
        if (!S_ISDIR(st.st_mode))
            return Failure(FileOutcome::Other, "フォルダの名前がフォルダでないものに使われています");
    }
    return Failure(OutcomeOfErrno(error), Reason(what, error));
}

FileResult PosixFileLayer::OpenSource(const std::string& source, int& fd, struct stat& st)
{
    fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure(FileOutcome::Other, Reason("コピー元を開けません", errno));
    if (::fstat(fd, &st) != 0)
        return Failure(FileOutcome::Other, Reason("コピー元を調べられません", errno));
    if (!S_ISREG(st.st_mode))
        return Failure(FileOutcome::Other, "コピー元が通常のファイルではありません");
    return {};
}

void PosixFileLayer::LockAndSweep(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other run works in this folder: every temporary file of ours
        // here was left by a run that was killed.
        if (DIR* dir = ::fdopendir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            while (const dirent* entry = ::readdir(dir)) {
                struct stat st {};
                if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0
                    && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    ::unlinkat(fd, entry->d_name, 0);
            }
            ::closedir(dir);
        }
        ::flock(fd, LOCK_SH);
        return;
    }
    // Another run holds it, or sweeps it this moment; the lock only guards
    // our temporary files from another run's sweep, so do not wait long.
    for (int tries = 0; tries < 200 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FileResult PosixFileLayer::OpenDestination(const std::string& path, DestFolder& folder)
{
    int fd = -1;
    const FileResult opened = OpenExistingFolder(AT_FDCWD, path, true, fd, "コピー先のフォルダを開けません");
    if (!opened.Ok())
        return opened;
    LockAndSweep(fd);
    folder = DestFolder(fd, path, false);
    return {};
}

FileResult PosixFileLayer::OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    const bool created = ::mkdirat(parent.Fd(), name.c_str(), 0777) == 0;
    if (!created && errno != EEXIST)
        return Failure(OutcomeOfErrno(errno), Reason("フォルダを作れません", errno));
    int fd = -1;
    const FileResult opened = OpenExistingFolder(parent.Fd(), name, false, fd, "フォルダを開けません");
    if (!opened.Ok())
        return opened;
    LockAndSweep(fd);
    folder = DestFolder(fd, parent.Path() + "/" + name, created);
    return {};
}

EntryMatch PosixFileLayer::Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                                   std::string& reason)
{
    if (folder.Fd() < 0)
        return EntryMatch::Absent; // a folder not made yet holds nothing
    struct stat copy {};
    if (::fstatat(folder.Fd(), name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) {
        // A name the file system refuses holds nothing either; the copy
        // then hears the refusal and tries the cleaned name.
        if (errno == ENOENT || OutcomeOfErrno(errno) == FileOutcome::InvalidName)
            return EntryMatch::Absent;
        reason = Reason("コピー先を調べられません", errno);
        return EntryMatch::Unknown;
    }
    if (!S_ISREG(copy.st_mode))
        return EntryMatch::Different;
    struct stat original {};
    if (::stat(source.c_str(), &original) != 0) {
        // Without its source no song can be shown to be there.
        reason = Reason("コピー元を開けません", errno);
        return EntryMatch::Unknown;
    }
    if (copy.st_size != original.st_size)
        return EntryMatch::Different;
    if (SameTime(copy, original))
        return EntryMatch::SameSong;
    // Same size, other time: only the bytes can tell. Any doubt counts as
    // another song, so the copy goes under another name and nothing is lost.
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const Descriptor out(::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return in.Get() >= 0 && out.Get() >= 0 && SameBytes(in.Get(), out.Get(), copy.st_size) ? EntryMatch::SameSong
                                                                                             : EntryMatch::Different;
}

// The copy on fd, flushed, read back from the disk rather than from the
// cache its writing filled, and compared with the source's checksum.
FileResult PosixFileLayer::ReadBack(int fd, uint64_t expected)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    uint64_t sum = 0;
    uint64_t size = 0;
    if (const int error = Checksum::OfFile(fd, sum, size))
        return Failure(FileOutcome::Other, Reason("コピー先を読み込めません", error));
    return sum == expected ? FileResult{} : Failure(FileOutcome::Other, kVerifyFailed);
}

FileResult PosixFileLayer::VerifyPresent(const DestFolder& folder, const std::string& name, const std::string& source)
{
    return ComparePresent(folder, name, source, true);
}

FileResult PosixFileLayer::ComparePresent(const DestFolder& folder, const std::string& name, const std::string& source,
                                          bool remove)
{
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.Get() < 0)
        return Failure(FileOutcome::Other, Reason("コピー元を開けません", errno));
    const Descriptor out(::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (out.Get() < 0)
        return Failure(FileOutcome::Other, Reason("コピー先を読み込めません", errno));
    ::posix_fadvise(out.Get(), 0, 0, POSIX_FADV_DONTNEED);
    uint64_t sourceSum = 0;
    uint64_t sourceSize = 0;
    uint64_t copySum = 0;
    uint64_t copySize = 0;
    if (const int error = Checksum::OfFile(in.Get(), sourceSum, sourceSize))
        return Failure(FileOutcome::Other, Reason("コピー元を読み込めません", error));
    if (const int error = Checksum::OfFile(out.Get(), copySum, copySize))
        return Failure(FileOutcome::Other, Reason("コピー先を読み込めません", error));
    if (sourceSum == copySum && sourceSize == copySize)
        return {};
    // Only the very file that was read goes, never one that took its name since.
    struct stat read {};
    struct stat standing {};
    if (remove && ::fstat(out.Get(), &read) == 0
        && ::fstatat(folder.Fd(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 && read.st_dev == standing.st_dev
        && read.st_ino == standing.st_ino)
        ::unlinkat(folder.Fd(), name.c_str(), 0);
    return Failure(FileOutcome::Other, kVerifyFailed);
}

ssize_t PosixFileLayer::CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed)
{
    writeFailed = false;
    while (m_kernelCopy) {
        off_t from = offset;
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // Not offered between these files: read and write from here on.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            writeFailed = WriteSideError(errno);
            return -errno;
        }
        m_kernelCopy = false;
    }
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(kSlice);
    ssize_t got = -1;
    do
        got = ::pread(in, m_buffer.get(), std::min(size, kSlice), offset);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -errno;
    if (m_verify)
        m_sourceSum.Add(m_buffer.get(), static_cast<size_t>(got));
    for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(out, m_buffer.get() + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            writeFailed = true;
            return -errno;
        }
        done += put;
    }
    return got;
}

FileResult PosixFileLayer::WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                                     bool failIfExists, PendingCopy& pending)
{
    int inFd = -1;
    struct stat st {};
    const FileResult opened = OpenSource(source, inFd, st);
    const Descriptor in(inFd);
    if (!opened.Ok())
        return opened;
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::string temporary;
    int outFd = -1;
    for (int tries = 0; outFd < 0 && tries < 100; ++tries) {
        temporary = kTemporaryPrefix + RandomSuffix();
        outFd = ::openat(folder.Fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (outFd < 0 && errno != EEXIST)
            break;
    }
    if (outFd < 0)
        return Failure(FileOutcome::Other, Reason("コピー先に書き込めません", errno));
    Descriptor out(outFd);
    {
        const std::lock_guard lock(m_inFlightLock);
        m_inFlight.push_back({folder.Fd(), temporary, false});
    }

    // Whatever ends the copy, the temporary file goes unless it took its name.
    FileResult result;
    // The kernel's copy never shows the bytes, which a verified copy must sum.
    m_kernelCopy = !m_verify;
    m_sourceSum.Reset();
    const off_t expected = st.st_size;
    off_t copied = 0;
    while (result.Ok()) {
        if (Abandoning()) {
            result = Failure(FileOutcome::Abandoned, "中断しました");
            break;
        }
        // One byte past the size is enough to see that the source grew.
        const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kSlice), expected + 1 - copied));
        bool writeFailed = false;
        const ssize_t n = CopySlice(in.Get(), out.Get(), copied, want, writeFailed);
        if (n < 0) {
            result = Failure(FileOutcome::Other, Reason(writeFailed ? "コピー先に書き込めません" : "コピー元を読み込めません",
                                                        static_cast<int>(-n)));
            break;
        }
        if (n == 0)
            break;
        StartWriteBack(out.Get(), copied, static_cast<size_t>(n));
        copied += n;
        if (copied > expected)
            break;
    }
    if (result.Ok() && copied != expected)
        result = Failure(FileOutcome::Other,
                         copied < expected ? "コピー元が途中で終わりました (" + std::to_string(copied) + " / " +
                                 std::to_string(expected) + " バイト)"
                                           : "コピー元がコピー中に大きくなりました");
    if (result.Ok()) {
        // Permission bits only: a copy never becomes set-user-ID or set-group-ID.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.Get(), st.st_mode & 0777) != 0 || ::futimens(out.Get(), times) != 0)
            result = Failure(FileOutcome::Other, Reason("コピー先に書き込めません", errno));
    }

    const std::lock_guard lock(m_inFlightLock);
    if (LeaveInFlight(temporary, result.Ok()))
        return Failure(FileOutcome::Abandoned, "中断しました");
    if (!result.Ok()) {
        ::unlinkat(folder.Fd(), temporary.c_str(), 0);
        return result;
    }
    // Its bytes are on their way to disk; the name waits for CommitCopy.
    pending = PendingCopy();
    pending.fd = out.Release();
    pending.folderFd = folder.Fd();
    pending.temporary = temporary;
    pending.name = name;
    pending.failIfExists = failIfExists;
    pending.verify = m_verify;
    pending.checksum = m_verify ? m_sourceSum.Value() : 0;
    return {};
}

int PosixFileLayer::SyncCopy(int fd)
{
    return ::fsync(fd) != 0 ? errno : 0;
}

FileResult PosixFileLayer::CommitCopy(PendingCopy& pending)
{
    if (pending.Empty())
        return {};
    const int error = SyncCopy(pending.fd);
    FileResult result;
    if (error != 0)
        result = Failure(FileOutcome::Other, Reason("コピー先に書き込めません", error));
    else if (pending.verify)
        result = ReadBack(pending.fd, pending.checksum);
    if (::close(std::exchange(pending.fd, -1)) != 0 && result.Ok())
        result = Failure(FileOutcome::Other, Reason("コピー先に書き込めません", errno));

    const std::lock_guard lock(m_inFlightLock);
    if (LeaveInFlight(pending.temporary, false))
        return Failure(FileOutcome::Abandoned, "中断しました");
    if (result.Ok())
        result = Publish(pending.folderFd, pending.temporary, pending.name, pending.failIfExists);
    if (!result.Ok())
        ::unlinkat(pending.folderFd, pending.temporary.c_str(), 0);
    return result;
}

void PosixFileLayer::Prefetch(const std::string& source)
{
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

bool PosixFileLayer::LeaveInFlight(const std::string& temporary, bool stay)
{
    for (auto entry = m_inFlight.begin(); entry != m_inFlight.end(); ++entry) {
        if (entry->name != temporary)
            continue;
        const bool removed = entry->removed;
        if (!stay || removed)
            m_inFlight.erase(entry);
        return removed;
    }
    return false;
}

FileResult PosixFileLayer::Publish(int folderFd, const std::string& temporary, const std::string& name,
                                   bool failIfExists)
{
    const char* from = temporary.c_str();
    const char* to = name.c_str();
    const auto failed = [](int error) {
        return error == EEXIST ? Failure(FileOutcome::AlreadyExists, "")
                               : Failure(OutcomeOfErrno(error), Reason("コピー先に名前を付けられません", error));
    };
    if (!failIfExists)
        return ::renameat(folderFd, from, folderFd, to) == 0 ? FileResult{} : failed(errno);
    if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return failed(errno);
    // The file system lacks an atomic no-replace rename: a hard link fails
    // just as atomically when the name is taken.
    if (::linkat(folderFd, from, folderFd, to, 0) == 0) {
        ::unlinkat(folderFd, from, 0);
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return failed(errno);
    // Neither (FAT): test, then rename; a plain rename also reports a name
    // the file system refuses.
    struct stat st {};
    if (::fstatat(folderFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(EEXIST);
    return ::renameat(folderFd, from, folderFd, to) == 0 ? FileResult{} : failed(errno);
}

void PosixFileLayer::RemoveCopyInFlight()
{
    // Waits half a second at most for the copy to step out of the registry.
    // Polled rather than a timed lock, which ThreadSanitizer cannot follow.
    std::unique_lock lock(m_inFlightLock, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (InFlight& entry : m_inFlight) {
        if (!entry.removed)
            ::unlinkat(entry.folderFd, entry.name.c_str(), 0);
        entry.removed = true;
    }
}

FileResult PosixFileLayer::FlushFolder(const DestFolder& folder)
{
    if (folder.Fd() >= 0 && ::fsync(folder.Fd()) != 0)
        return Failure(FileOutcome::Other, Reason("フォルダをディスクに書き込めません", errno));
    return {};
}
