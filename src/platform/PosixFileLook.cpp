#include "platform/PosixFileLook.h"

#include "platform/AudioPayload.h"
#include "platform/Checksum.h"
#include "platform/MountTable.h"
#include "platform/TextCodec.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

// Why a copy that was read back different from its source failed.
constexpr size_t kSlice = 256 << 10;
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

FileResult Failure(FileOutcome outcome, std::string reason)
{
    return {outcome, std::move(reason)};
}

int64_t Nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A file's modification time as the copy kept it; anything else is left to
// the bytes to decide.
bool SameTime(const struct stat& copy, const struct stat& source)
{
    return KeptTime(Nanoseconds(copy.st_mtim), Nanoseconds(source.st_mtim));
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

int OpenForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int OpenForReadingIn(const DestFolder& folder, const std::string& name)
{
    return ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

// What a FUSE mount without a subtype holds, from the boot sector of what
// was mounted when this process may read it (an image, a device).
bool WindowsBootSector(const std::string& source)
{
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char sector[512] = {};
    struct stat st {};
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        || ReadFully(in.Get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector))
        return false;
    const std::string_view boot(sector, sizeof sector);
    return boot.substr(3, 8) == "NTFS    " || boot.substr(3, 8) == "EXFAT   " || boot.substr(54, 3) == "FAT"
        || boot.substr(82, 5) == "FAT32";
}

} // namespace

bool IsWindowsFileSystem(const DriveMount& mount)
{
    static constexpr std::string_view kKernel[] = {"vfat", "msdos", "exfat", "ntfs", "ntfs3"};
    // FUSE drivers of those, by the subtype they mount with.
    static constexpr std::string_view kFuse[] = {"fusefat", "exfat", "exfat-fuse", "ntfs-3g", "lowntfs-3g", "ntfs", "ntfs3"};
    const std::string_view type = mount.type;
    if (std::find(std::begin(kKernel), std::end(kKernel), type) != std::end(kKernel))
        return true;
    // Block devices through FUSE are, in practice, ntfs-3g's and exfat-fuse's.
    if (type == "fuseblk")
        return true;
    if (type.starts_with("fuse."))
        return std::find(std::begin(kFuse), std::end(kFuse), type.substr(5)) != std::end(kFuse);
    return type == "fuse" && WindowsBootSector(mount.source);
}

FileOutcome OutcomeOfErrno(int error)
{
    switch (error) {
    case 0:
        return FileOutcome::Ok;
    case EEXIST:
        return FileOutcome::AlreadyExists;
    case ENOSPC:
    case EDQUOT:
        return FileOutcome::DestinationFull;
    // ENOTCONN is what FUSE gives once its driver is gone.
    case EROFS:
    case ENODEV:
    case ENXIO:
    case ENOTCONN:
        return FileOutcome::DestinationGone;
    // Rights, one file too large (FAT's 4 GB), a failing file system, or the
    // process's own limits: another name would meet the same.
    case EFBIG:
    case EACCES:
    case EIO:
    case ESTALE:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EINTR:
    case EAGAIN:
    case EBUSY:
    case ENOTDIR:
    case ELOOP:
        return FileOutcome::Other;
    // Anything else is taken for a refusal of the name, whatever the driver
    // calls it (EINVAL, EILSEQ, ENAMETOOLONG; ENOENT from exFAT through FUSE,
    // EPERM from FAT through FUSE): the cleaned name is tried once.
    default:
        return FileOutcome::InvalidName;
    }
}

FileOutcome OutcomeOfWrite(int error)
{
    // Met writing, flushing or naming, an I/O error is the device failing
    // or pulled out; met reading (a source, a copy read back) it is not.
    return error == EIO ? FileOutcome::DestinationGone : OutcomeOfErrno(error);
}

std::string NearestExistingFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::path existing = path;
    while (!existing.empty() && !std::filesystem::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    return existing.empty() ? "." : existing.string();
}

std::string PosixFileLook::Reason(const char* what, int error)
{
    char buffer[256];
    return std::string(what) + " (" + ::strerror_r(error, buffer, sizeof buffer) + ")";
}

FileResult PosixFileLook::OpenFolder(int parentFd, const std::string& name, bool followLinks, int& fd,
                                     const char* what) const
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

FileResult PosixFileLook::FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) const
{
    int fd = -1;
    const FileResult opened = parent.Fd() < 0 ? FileResult{FileOutcome::Other, "フォルダを開けません"}
                                              : OpenFolder(parent.Fd(), name, false, fd, "フォルダを開けません");
    if (opened.Ok())
        folder = DestFolder(fd, parent.Path() + "/" + name, false, parent.WindowsNames());
    return opened;
}

FileResult PosixFileLook::ListNames(const DestFolder& folder, std::vector<std::string>& names) const
{
    names.clear();
    if (folder.Fd() < 0)
        return {};
    // A descriptor of its own, so the folder's read position is not shared.
    const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failure(FileOutcome::Other, Reason("フォルダを読めません", errno));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return Failure(FileOutcome::Other, Reason("フォルダを読めません", error));
    }
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    if (errno != 0)
        return Failure(FileOutcome::Other, Reason("フォルダを読めません", errno));
    return {};
}

FileResult PosixFileLook::OpenSource(const std::string& source, int& fd, struct stat& st) const
{
    fd = OpenForReading(source);
    if (fd < 0)
        return Failure(FileOutcome::Other, Reason("コピー元を開けません", errno));
    if (::fstat(fd, &st) != 0)
        return Failure(FileOutcome::Other, Reason("コピー元を調べられません", errno));
    if (!S_ISREG(st.st_mode))
        return Failure(FileOutcome::Other, "コピー元が通常のファイルではありません");
    return {};
}

FileResult PosixFileLook::CheckSource(const std::string& source, struct stat& st) const
{
    int fd = -1;
    const FileResult opened = OpenSource(source, fd, st);
    const UniqueFd in(fd);
    return opened;
}

bool PosixFileLook::Absent(const std::string& path) const
{
    return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

int PosixFileLook::Status(const DestFolder& folder, const std::string& name, struct stat& st) const
{
    if (folder.Fd() < 0)
        return ENOENT;
    return ::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int PosixFileLook::WritableError(int fd) const
{
    return ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

FileSystemFacts PosixFileLook::FileSystemOf(const std::string& path) const
{
    const std::string existing = NearestExistingFolder(path);
    FileSystemFacts facts;
    struct statfs fs {};
    struct statvfs space {};
    if (::statfs(existing.c_str(), &fs) == 0)
        facts.fatNames = fs.f_type == kMsdosMagic || fs.f_type == kExfatMagic;
    struct stat st {};
    if (::stat(existing.c_str(), &st) == 0)
        if (const std::optional<DriveMount> mount = MountOf(major(st.st_dev), minor(st.st_dev)))
            facts.windowsNames = IsWindowsFileSystem(*mount);
    facts.windowsNames = facts.windowsNames || facts.fatNames;
    if (::statvfs(existing.c_str(), &space) == 0) {
        facts.blockSize = space.f_frsize > 0 ? space.f_frsize : 4096;
        facts.freeBytes = static_cast<uint64_t>(::geteuid() == 0 ? space.f_bfree : space.f_bavail) * facts.blockSize;
        facts.spaceKnown = true;
        if (space.f_files > 0)
            facts.freeInodes = ::geteuid() == 0 ? space.f_ffree : space.f_favail;
    }
    return facts;
}

int PosixFileLook::RefusedName(const std::string& name, const FileSystemFacts& fs) const
{
    const bool tooLong =
        fs.windowsNames ? CutAtUtf16Units(name, NAME_MAX).size() < name.size() : name.size() > NAME_MAX;
    if (tooLong)
        return ENAMETOOLONG;
    if (fs.fatNames)
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || std::strchr("*?<>|\":\\", c) != nullptr)
                return EINVAL;
    return 0;
}

EntryFacts PosixFileLook::FactsOf(const struct stat& st)
{
    EntryFacts facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.time = Nanoseconds(st.st_mtim);
    facts.changeTime = Nanoseconds(st.st_ctim);
    facts.identity = {st.st_dev, st.st_ino, true};
    return facts;
}

std::optional<std::vector<ByteRange>> PosixFileLook::PayloadOf(int fd, uint64_t size)
{
    return FindAudioPayload(size, [fd](uint64_t offset, char* into, size_t count) -> long {
        return ReadFully(fd, into, count, static_cast<off_t>(offset));
    });
}

int PosixFileLook::SumsOf(int fd, FileSums& sums, uint64_t upTo)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (static_cast<uint64_t>(st.st_size) <= upTo)
        return PayloadSum::OfFile(fd, static_cast<uint64_t>(st.st_size), sums.whole, sums.audio);
    // The start of a file alone, to hold a shorter copy against.
    uint64_t read = 0;
    if (const int error = Checksum::OfFile(fd, sums.whole, read, upTo))
        return error;
    sums.audio.reset();
    return 0;
}

FileResult PosixFileLook::Look(const DestFolder& folder, const std::string& name, EntryFacts& facts) const
{
    facts = EntryFacts();
    struct stat st {};
    if (const int error = Status(folder, name, st); error != 0) {
        // A name the file system refuses holds nothing; the copy then hears
        // the refusal and tries the cleaned name.
        if (error == ENOENT || OutcomeOfErrno(error) == FileOutcome::InvalidName)
            return {};
        // A destination gone (a FUSE driver ended) shows here first.
        const FileOutcome outcome = OutcomeOfErrno(error);
        return Failure(EndsTheRun(outcome) ? outcome : FileOutcome::Other, Reason("コピー先を調べられません", error));
    }
    facts = FactsOf(st);
    return {};
}

FileResult PosixFileLook::LookAtSource(const std::string& source, EntryFacts& facts) const
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return Failure(FileOutcome::Other, Reason("コピー元を開けません", errno));
    facts = FactsOf(st);
    return {};
}

FileResult PosixFileLook::SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums,
                                  EntryFacts& read) const
{
    const UniqueFd out(OpenForReadingIn(folder, name));
    struct stat st {};
    if (out.Get() < 0 || ::fstat(out.Get(), &st) != 0)
        return Failure(FileOutcome::Other, Reason("コピー先を読み込めません", errno));
    read = FactsOf(st);
    ::posix_fadvise(out.Get(), 0, 0, POSIX_FADV_DONTNEED);
    if (const int error = SumsOf(out.Get(), sums))
        return Failure(FileOutcome::Other, Reason("コピー先を読み込めません", error));
    return {};
}

FileResult PosixFileLook::SumSource(const std::string& source, FileSums& sums, uint64_t upTo) const
{
    const UniqueFd in(OpenForReading(source));
    if (in.Get() < 0)
        return Failure(FileOutcome::Other, Reason("コピー元を開けません", errno));
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (const int error = SumsOf(in.Get(), sums, upTo))
        return Failure(FileOutcome::Other, Reason("コピー元を読み込めません", error));
    return {};
}

EntryMatch PosixFileLook::Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                                  std::string& reason, bool byBytes) const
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
    if (!byBytes && SameTime(copy, original))
        return EntryMatch::SameSong;
    // Same size, other time: only the bytes can tell. Any doubt counts as
    // another song, so the copy goes under another name and nothing is lost.
    const UniqueFd in(OpenForReading(source));
    const UniqueFd out(OpenForReadingIn(folder, name));
    return in.Get() >= 0 && out.Get() >= 0 && SameBytes(in.Get(), out.Get(), copy.st_size) ? EntryMatch::SameSong
                                                                                             : EntryMatch::Different;
}

// Read from the disk rather than from the cache the copy's writing filled.
FileResult PosixFileLook::ReadBack(int fd, uint64_t expected, const std::string& name) const
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    uint64_t sum = 0;
    uint64_t size = 0;
    if (const int error = Checksum::OfFile(fd, sum, size))
        return Failure(FileOutcome::Other, Reason(("コピーを読み直せません : " + name).c_str(), error));
    return sum == expected ? FileResult{}
                           : Failure(FileOutcome::Other, "読み直したコピーがコピー元と違います : " + name);
}

void PosixFileLook::Prefetch(const std::string& source) const
{
    const UniqueFd in(OpenForReading(source));
    struct stat st {};
    if (in.Get() >= 0 && ::fstat(in.Get(), &st) == 0 && S_ISREG(st.st_mode))
        ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_WILLNEED);
}
