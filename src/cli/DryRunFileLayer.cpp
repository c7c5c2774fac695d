#include "cli/DryRunFileLayer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// 0 when the folder at fd (or the folder a dry run would make inside it) is
// writable by this process, else an errno value; a read-only file system
// counts.
int WritableError(int fd)
{
    return ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

uint64_t RoundUp(uint64_t bytes, uint64_t block)
{
    return (bytes + block - 1) / block * block;
}

} // namespace

std::string NearestExistingFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::path existing = path;
    while (!existing.empty() && !std::filesystem::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    return existing.empty() ? "." : existing.string();
}

FileResult DryRunFileLayer::OpenDestination(const std::string& path, DestFolder& folder)
{
    // The file system the copies would land on: the destination's, or that
    // of its nearest existing parent when the run would make it.
    const std::string existing = NearestExistingFolder(path);
    struct statfs fs {};
    struct statvfs space {};
    if (::statfs(existing.c_str(), &fs) == 0) {
        m_fatNames = fs.f_type == kMsdosMagic || fs.f_type == kExfatMagic;
    }
    if (::statvfs(existing.c_str(), &space) == 0) {
        m_blockSize = space.f_frsize > 0 ? space.f_frsize : 4096;
        m_freeBytes = static_cast<uint64_t>(::geteuid() == 0 ? space.f_bfree : space.f_bavail) * m_blockSize;
    }

    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        folder = DestFolder(-1, path, true);
        return {};
    }
    int fd = -1;
    const FileResult opened = OpenExistingFolder(AT_FDCWD, path, true, fd, "コピー先のフォルダを開けません");
    if (opened.Ok())
        folder = DestFolder(fd, path, false);
    return opened;
}

FileResult DryRunFileLayer::OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    const std::string path = parent.Path() + "/" + name;
    struct stat st {};
    if (parent.Fd() < 0 || (::fstatat(parent.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)) {
        if (const int refused = RefusedName(name))
            return {FileOutcome::InvalidName, Reason("フォルダを作れません", refused)};
        if (const int error = parent.Fd() >= 0 ? WritableError(parent.Fd()) : 0)
            return {FileOutcome::Other, Reason("フォルダを作れません", error)};
        folder = DestFolder(-1, path, true);
        return {};
    }
    int fd = -1;
    const FileResult opened = OpenExistingFolder(parent.Fd(), name, false, fd, "フォルダを開けません");
    if (opened.Ok())
        folder = DestFolder(fd, path, false);
    return opened;
}

FileResult DryRunFileLayer::WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                                     bool failIfExists, PendingCopy&)
{
    int fd = -1;
    struct stat original {};
    const FileResult opened = OpenSource(source, fd, original);
    if (fd >= 0)
        ::close(fd);
    if (!opened.Ok())
        return opened;
    if (const int refused = RefusedName(name))
        return {FileOutcome::InvalidName, Reason("コピー先に名前を付けられません", refused)};
    struct stat existing {};
    const bool exists = folder.Fd() >= 0 && ::fstatat(folder.Fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (const int error = folder.Fd() >= 0 ? WritableError(folder.Fd()) : 0)
        return {FileOutcome::Other, Reason("コピー先に書き込めません", error)};
    if (failIfExists && exists)
        return {FileOutcome::AlreadyExists, ""};
    // The copy is written whole before it replaces what stood there.
    const uint64_t needed = RoundUp(static_cast<uint64_t>(original.st_size), m_blockSize);
    if (needed > m_freeBytes)
        return {FileOutcome::Other, Reason("コピー先に書き込めません", ENOSPC)};
    m_freeBytes -= needed;
    if (exists && S_ISREG(existing.st_mode))
        m_freeBytes += RoundUp(static_cast<uint64_t>(existing.st_size), m_blockSize);
    m_plan.emplace_back(source, folder.Path() + "/" + name);
    return {};
}

FileResult DryRunFileLayer::VerifyPresent(const DestFolder& folder, const std::string& name, const std::string& source)
{
    return ComparePresent(folder, name, source, false);
}

FileResult DryRunFileLayer::FlushFolder(const DestFolder&)
{
    return {};
}

int DryRunFileLayer::RefusedName(const std::string& name) const
{
    if (name.size() > NAME_MAX)
        return ENAMETOOLONG;
    if (m_fatNames)
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || std::strchr("*?<>|\":\\", c) != nullptr)
                return EINVAL;
    return 0;
}
