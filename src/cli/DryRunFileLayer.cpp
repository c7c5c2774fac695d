/*
 * Answers a backup's file calls from a running budget of free bytes and inodes, refusing what
 * would not fit. OpenDestination must come first, as it loads the file system facts that
 * OpenSubfolder and WriteCopy then check and spend. Folders still to be made are handed back with
 * descriptor -1, which tells those two to skip the writable test. Lookups and checksums pass
 * straight to m_look, while commit, flush and removal report success without acting.
 */
#include "cli/DryRunFileLayer.h"

#include "backup/CopyCatalogue.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>

namespace {

uint64_t RoundUp(uint64_t bytes, uint64_t block)
{
    // With 4096-byte blocks, 5000 bytes become 9095 / 4096 = 2 blocks, or 8192, and 0 stays 0.
    // block must not be 0.
    return (bytes + block - 1) / block * block;
}

// What the real run's write would meet: a full or read-only destination
// ends the run there, as it would end the real one.
FileResult WouldFail(const char* what, int error)
{
    const FileOutcome outcome = OutcomeOfErrno(error);
    // An errno whose outcome would not end the run is reported as Other, and the reason text still
    // comes from the errno itself.
    return {EndsTheRun(outcome) ? outcome : FileOutcome::Other, PosixFileLook::Reason(what, error)};
}

} // namespace

FileResult DryRunFileLayer::OpenDestination(const std::string& path, DestFolder& folder)
{
    m_fileSystem = m_look.FileSystemOf(path);
    // A real run makes the catalogue before any copy.
    if (m_look.Absent(path + "/" + kCatalogueName) && m_fileSystem.freeInodes > 0)
        --m_fileSystem.freeInodes;
    if (m_look.Absent(path)) {
        // It and each missing folder above it take an inode.
        std::filesystem::path missing = std::filesystem::path(path).lexically_normal();
        // A trailing slash leaves the last component empty, so "/a/b/" becomes "/a/b" here;
        // otherwise the loop would count that one folder twice.
        if (!missing.has_filename())
            missing = missing.parent_path();
        // Climbs until a folder exists, the root is reached (its own parent) or a relative path
        // runs out. If only /a exists, /a/b/c takes two inodes. The count stops at 0.
        for (; !missing.empty() && missing != missing.parent_path() && m_look.Absent(missing.string());
             missing = missing.parent_path())
            m_fileSystem.freeInodes -= m_fileSystem.freeInodes > 0 ? 1 : 0;
        folder = DestFolder(-1, path, true, m_fileSystem.windowsNames);
        return {};
    }
    int fd = -1;
    const FileResult opened = m_look.OpenFolder(AT_FDCWD, path, true, fd, "コピー先のフォルダを開けません");
    if (opened.Ok())
        folder = DestFolder(fd, path, false, m_fileSystem.windowsNames);
    return opened;
}

FileResult DryRunFileLayer::OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    const std::string path = parent.Path() + "/" + name;
    struct stat st {};
    // Only ENOENT plans a new folder; any other status goes on to OpenFolder, whose result is
    // returned.
    if (m_look.Status(parent, name, st) == ENOENT) {
        if (const int refused = m_look.RefusedName(name, m_fileSystem))
            return {FileOutcome::InvalidName, PosixFileLook::Reason("フォルダを作れません", refused)};
        // A parent that is itself only planned has no descriptor to test, so it counts as
        // writable.
        if (const int error = parent.Fd() >= 0 ? m_look.WritableError(parent.Fd()) : 0)
            return WouldFail("フォルダを作れません", error);
        if (m_fileSystem.freeInodes == 0)
            return WouldFail("フォルダを作れません", ENOSPC);
        --m_fileSystem.freeInodes;
        folder = DestFolder(-1, path, true, parent.WindowsNames());
        return {};
    }
    int fd = -1;
    const FileResult opened = m_look.OpenFolder(parent.Fd(), name, false, fd, "フォルダを開けません");
    if (opened.Ok())
        folder = DestFolder(fd, path, false, parent.WindowsNames());
    return opened;
}

FileResult DryRunFileLayer::FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    // Unlike OpenSubfolder, this plans no folder and spends no inode.
    return m_look.FindSubfolder(parent, name, folder);
}

FileResult DryRunFileLayer::ListNames(const DestFolder& folder, std::vector<std::string>& names)
{
    return m_look.ListNames(folder, names);
}

EntryMatch DryRunFileLayer::Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                                    std::string& reason, bool byBytes)
{
    return m_look.Examine(folder, name, source, reason, byBytes);
}

FileResult DryRunFileLayer::Look(const DestFolder& folder, const std::string& name, EntryFacts& facts)
{
    return m_look.Look(folder, name, facts);
}

FileResult DryRunFileLayer::LookAtSource(const std::string& source, EntryFacts& facts)
{
    return m_look.LookAtSource(source, facts);
}

FileResult DryRunFileLayer::SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums, EntryFacts& read)
{
    return m_look.SumCopy(folder, name, sums, read);
}

FileResult DryRunFileLayer::SumSource(const std::string& source, FileSums& sums, uint64_t upTo)
{
    return m_look.SumSource(source, sums, upTo);
}

FileResult DryRunFileLayer::WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                                      const FileIdentity& replaces, PendingCopy&)
{
    struct stat original {};
    // Also fills original, whose size decides the space needed below.
    if (const FileResult opened = m_look.CheckSource(source, original); !opened.Ok())
        return opened;
    if (const int refused = m_look.RefusedName(name, m_fileSystem))
        return {FileOutcome::InvalidName, PosixFileLook::Reason("コピー先に名前を付けられません", refused)};
    struct stat existing {};
    const bool exists = m_look.Status(folder, name, existing) == 0;
    if (const int error = folder.Fd() >= 0 ? m_look.WritableError(folder.Fd()) : 0)
        return WouldFail("コピー先に書き込めません", error);
    // Only the very file meant may be replaced, as in a real run.
    if (exists && !(replaces.known && existing.st_dev == replaces.device && existing.st_ino == replaces.inode))
        return {FileOutcome::AlreadyExists, ""};
    // The copy is written whole before it replaces what stood there.
    const uint64_t needed = RoundUp(static_cast<uint64_t>(original.st_size), m_fileSystem.blockSize);
    // A free inode is required even for a replacement, since the old and new files exist side by
    // side until the swap.
    if (needed > m_fileSystem.freeBytes || m_fileSystem.freeInodes == 0)
        return WouldFail("コピー先に書き込めません", ENOSPC);
    m_fileSystem.freeBytes -= needed;
    // A copy in place of a file frees that file's inode as it takes its name.
    if (!exists)
        --m_fileSystem.freeInodes;
    // Given back only after the check above: replacing 10000 bytes with 5000 in 4096-byte blocks
    // first needs 8192 free, then returns 12288. An entry that is not a regular file returns
    // nothing.
    if (exists && S_ISREG(existing.st_mode))
        m_fileSystem.freeBytes += RoundUp(static_cast<uint64_t>(existing.st_size), m_fileSystem.blockSize);
    // Reached only once each check has passed, so refused copies never enter the plan.
    m_plan.push_back({source, folder.Path() + "/" + name, exists});
    return {};
}

FileResult DryRunFileLayer::CommitCopy(PendingCopy&)
{
    // WriteCopy has already charged the budget and recorded the copy.
    return {};
}

void DryRunFileLayer::Prefetch(const std::string&) {}

void DryRunFileLayer::VerifyCopies(bool) {}

FileResult DryRunFileLayer::FlushFolder(const DestFolder&)
{
    return {};
}

FileResult DryRunFileLayer::RemoveOwn(const DestFolder&, const std::string&, const FileIdentity&)
{
    // The budget is left as it was, so no space is gained from a removal.
    return {};
}

bool DryRunFileLayer::RecordsCopies() const
{
    return false;
}
