#include "platform/PosixFileLayer.h"

#include "platform/UniqueFd.h"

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
#include <string_view>
#include <utility>

namespace {

// A copy in the making is named ".merrowby-" + 16 lower-case hex digits +
// ".part", and only names of exactly that form are ever swept: no song
// (which ends in its song extension) or file of the user's has it.
constexpr char kTemporaryPrefix[] = ".merrowby-";
constexpr int kTemporaryHexDigits = 16;
constexpr char kTemporarySuffix[] = ".part";

// Copies go in slices, and the write-back of each slice starts as soon as it
// is written: the disk works while the next slice is copied, so the fsync
// before the rename waits only for the last slices, not the whole file.
constexpr size_t kSlice = 256 << 10;

// Only a hint to start writing; the fsync that follows is what counts.
void StartWriteBack(int out, off_t offset, size_t length)
{
    ::sync_file_range(out, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

FileResult Failure(FileOutcome outcome, std::string reason)
{
    return {outcome, std::move(reason)};
}

std::string Reason(const char* what, int error)
{
    return PosixFileLook::Reason(what, error);
}

// A write, flush or naming in the destination that failed: a destination
// that takes no more says so, so the run can end; anything else fails this
// copy alone.
FileResult WriteFailure(const char* what, int error)
{
    const FileOutcome outcome = OutcomeOfWrite(error);
    return Failure(EndsTheRun(outcome) ? outcome : FileOutcome::Other, Reason(what, error));
}

// What a file system says when it does not do a thing at all (rather than
// failing at it): permission bits, times and folder flushes are then left.
bool Unsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EPERM;
}

bool IsTemporaryName(std::string_view name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    const size_t suffix = sizeof kTemporarySuffix - 1;
    if (name.size() != prefix + kTemporaryHexDigits + suffix || !name.starts_with(kTemporaryPrefix)
        || !name.ends_with(kTemporarySuffix))
        return false;
    for (const char c : name.substr(prefix, kTemporaryHexDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string RandomName(const char* suffix)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < kTemporaryHexDigits; ++i)
        name += kHex[arc4random_uniform(16)];
    return name + suffix;
}

// A fresh name of the one form the sweep removes.
std::string TemporaryName()
{
    return RandomName(kTemporarySuffix);
}

// A file moved out of its name while a copy replaces it: the file replaced,
// or another that took the name meanwhile, or the copy about to swap with
// it. Never of the sweep's form: a run killed in the middle leaves it for
// the user, who may need it, never for the next sweep.
std::string KeptName()
{
    return RandomName(".kept");
}

// The path through which an unnamed file open on fd is named.
std::string SelfPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

PosixFileLayer::PosixFileLayer() = default;

PosixFileLayer::~PosixFileLayer() = default;

void PosixFileLayer::LockAndSweep(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other run works in this folder: every temporary file of ours
        // here was left by a run that was killed.
        if (DIR* dir = ::fdopendir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            while (const dirent* entry = ::readdir(dir)) {
                struct stat st {};
                if (IsTemporaryName(entry->d_name) && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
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
    const FileResult opened = m_look.OpenFolder(AT_FDCWD, path, true, fd, "コピー先のフォルダを開けません");
    // The user's own path: no name of ours to clean.
    if (!opened.Ok())
        return {FileOutcome::Other, opened.reason};
    LockAndSweep(fd);
    folder = DestFolder(fd, path, false, m_look.FileSystemOf(path).windowsNames);
    return {};
}

FileResult PosixFileLayer::OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    const bool created = ::mkdirat(parent.Fd(), name.c_str(), 0777) == 0;
    if (const int error = created ? 0 : errno; !created && error != EEXIST)
        return Failure(OutcomeOfWrite(error), Reason("フォルダを作れません", error));
    int fd = -1;
    const FileResult opened = m_look.OpenFolder(parent.Fd(), name, false, fd, "フォルダを開けません");
    if (!opened.Ok())
        return opened;
    LockAndSweep(fd);
    folder = DestFolder(fd, parent.Path() + "/" + name, created, parent.WindowsNames());
    return {};
}

FileResult PosixFileLayer::FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder)
{
    return m_look.FindSubfolder(parent, name, folder);
}

FileResult PosixFileLayer::ListNames(const DestFolder& folder, std::vector<std::string>& names)
{
    return m_look.ListNames(folder, names);
}

EntryMatch PosixFileLayer::Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                                   std::string& reason, bool byBytes)
{
    return m_look.Examine(folder, name, source, reason, byBytes);
}

FileResult PosixFileLayer::Look(const DestFolder& folder, const std::string& name, EntryFacts& facts)
{
    return m_look.Look(folder, name, facts);
}

FileResult PosixFileLayer::LookAtSource(const std::string& source, EntryFacts& facts)
{
    return m_look.LookAtSource(source, facts);
}

FileResult PosixFileLayer::SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums, EntryFacts& read)
{
    return m_look.SumCopy(folder, name, sums, read);
}

FileResult PosixFileLayer::SumSource(const std::string& source, FileSums& sums, uint64_t upTo)
{
    return m_look.SumSource(source, sums, upTo);
}

ssize_t PosixFileLayer::CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed)
{
    writeFailed = false;
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(kSlice);
    ssize_t got = -1;
    do
        got = ::pread(in, m_buffer.get(), std::min(size, kSlice), offset);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -errno;
    m_sourceSum.Add(m_buffer.get(), static_cast<size_t>(got));
    if (m_audioSum)
        m_audioSum->Add(m_buffer.get(), static_cast<size_t>(got));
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

int PosixFileLayer::Exchange(int folderFd, const std::string& one, const std::string& other)
{
    return ::renameat2(folderFd, one.c_str(), folderFd, other.c_str(), RENAME_EXCHANGE);
}

int PosixFileLayer::OpenUnnamed(int folderFd)
{
    return ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

CopyProgress::File CopyProgress::InHand() const
{
    const std::lock_guard lock(m_lock);
    return {m_name, m_fileBytes.load(std::memory_order_relaxed), m_fileSize};
}

void CopyProgress::Start(const std::string& name, uint64_t size)
{
    const std::lock_guard lock(m_lock);
    m_name = name;
    m_fileSize = size;
    m_fileBytes.store(0, std::memory_order_relaxed);
}

FileResult PosixFileLayer::WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                                     const FileIdentity& replaces, PendingCopy& pending)
{
    int inFd = -1;
    struct stat st {};
    const FileResult opened = m_look.OpenSource(source, inFd, st);
    const UniqueFd in(inFd);
    if (!opened.Ok())
        return opened;
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Unnamed, a killed run leaves nothing behind; else a name of the one
    // form the sweep knows.
    std::string temporary;
    int outFd = UnnamedFile(folder.Fd());
    for (int tries = 0; outFd < 0 && tries < 100; ++tries) {
        temporary = TemporaryName();
        outFd = ::openat(folder.Fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (outFd < 0 && errno != EEXIST)
            break;
    }
    if (outFd < 0)
        return WriteFailure("コピー先に書き込めません", errno);
    UniqueFd out(outFd);
    const auto removeTemporary = [&] {
        if (!temporary.empty())
            ::unlinkat(folder.Fd(), temporary.c_str(), 0);
    };
    uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_inFlightLock);
        ticket = m_nextTicket++;
        m_inFlight.push_back({ticket, folder.Fd(), temporary, false});
    }

    // Whatever ends the copy, the temporary file goes unless it took its name.
    FileResult result;
    m_sourceSum.Reset();
    // The audio's checksum comes out of the same reads: the song's identity.
    m_audioSum.reset();
    if (const auto ranges = PosixFileLook::PayloadOf(in.Get(), static_cast<uint64_t>(st.st_size)))
        m_audioSum.emplace(*ranges);
    if (m_pProgress != nullptr)
        m_pProgress->Start(name, static_cast<uint64_t>(st.st_size));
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
            // A source that cannot be read fails its song alone.
            result = writeFailed ? WriteFailure("コピー先に書き込めません", static_cast<int>(-n))
                                 : Failure(FileOutcome::Other, Reason("コピー元を読み込めません", static_cast<int>(-n)));
            break;
        }
        if (n == 0)
            break;
        StartWriteBack(out.Get(), copied, static_cast<size_t>(n));
        copied += n;
        if (m_pProgress != nullptr)
            m_pProgress->Add(static_cast<uint64_t>(n));
        if (copied > expected)
            break;
    }
    if (result.Ok() && copied != expected)
        result = Failure(FileOutcome::Other,
                         copied < expected ? "コピー元が途中で終わりました (" + std::to_string(copied) + " / " +
                                 std::to_string(expected) + " バイト)"
                                           : "コピー元がコピー中に大きくなりました");
    struct stat made {};
    if (result.Ok()) {
        // Permission bits only: a copy never becomes set-user-ID or set-group-ID.
        // Both are kept where the file system can keep them; a copy whose
        // bytes are whole is whole without them (FAT through FUSE keeps no
        // permission bits).
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if ((::fchmod(out.Get(), st.st_mode & 0777) != 0 && !Unsupported(errno))
            || (::futimens(out.Get(), times) != 0 && !Unsupported(errno)) || ::fstat(out.Get(), &made) != 0)
            result = WriteFailure("コピー先に書き込めません", errno);
    }

    const std::lock_guard lock(m_inFlightLock);
    if (LeaveInFlight(ticket, result.Ok()))
        return Failure(FileOutcome::Abandoned, "中断しました");
    if (!result.Ok()) {
        removeTemporary();
        return result;
    }
    // Its bytes are on their way to disk; the name waits for CommitCopy.
    pending = PendingCopy();
    pending.fd = out.Release();
    pending.folderFd = folder.Fd();
    pending.temporary = temporary;
    pending.ticket = ticket;
    pending.name = name;
    pending.replaces = replaces;
    pending.verify = m_verify;
    pending.facts.size = static_cast<uint64_t>(made.st_size);
    pending.facts.time = PosixFileLook::FactsOf(made).time;
    pending.facts.checksum = m_sourceSum.Value();
    pending.facts.audio = m_audioSum ? std::optional<uint64_t>(m_audioSum->Value()) : std::nullopt;
    return {};
}

int PosixFileLayer::SyncCopy(int fd)
{
    return ::fsync(fd) != 0 ? errno : 0;
}

int PosixFileLayer::UnnamedFile(int folderFd)
{
    if (m_unnamed == Unnamed::Missing)
        return -1;
    const int fd = OpenUnnamed(folderFd);
    if (fd < 0 || m_unnamed == Unnamed::Works)
        return fd;
    // An unnamed file is named through /proc, which a chroot or a container
    // may lack or refuse: tried once per run, on a file of its own (one
    // named once can never be named again), under a name of the sweep's
    // form; without it every copy is a named temporary file.
    m_unnamed = Unnamed::Missing;
    if (const UniqueFd probe(OpenUnnamed(folderFd)); probe.Get() >= 0) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::string name = TemporaryName();
            if (::linkat(AT_FDCWD, SelfPath(probe.Get()).c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                ::unlinkat(folderFd, name.c_str(), 0);
                m_unnamed = Unnamed::Works;
                return fd;
            }
            if (errno != EEXIST)
                break;
        }
    }
    ::close(fd);
    return -1;
}

FileResult PosixFileLayer::ReadBack(PendingCopy& pending)
{
    // Through a descriptor of its own, as a later reader opens the copy;
    // where the copy has a name, read once the writing one is closed: FAT
    // through FUSE serves bytes just written wrong through the descriptor
    // that wrote them, and through any other while that one is open.
    const bool named = !pending.temporary.empty();
    const int reader = named ? ::openat(pending.folderFd, pending.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                             : ::open(SelfPath(pending.fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0)
        return Failure(FileOutcome::Other, Reason(("コピーを読み直せません : " + pending.name).c_str(), errno));
    UniqueFd read(reader);
    struct stat written {};
    struct stat opened {};
    if (::fstat(pending.fd, &written) != 0 || ::fstat(reader, &opened) != 0 || written.st_dev != opened.st_dev
        || written.st_ino != opened.st_ino)
        return Failure(FileOutcome::Other, "コピーを読み直せません (別のファイルに替わりました) : " + pending.name);
    if (named) {
        // The reader carries the copy on: its name, the temporary file's,
        // goes with it as before.
        ::close(pending.fd);
        pending.fd = read.Release();
        return m_look.ReadBack(pending.fd, pending.facts.checksum, pending.name);
    }
    return m_look.ReadBack(read.Get(), pending.facts.checksum, pending.name);
}

void PosixFileLayer::TakeFactsAsNamed(PendingCopy& pending)
{
    // Some drivers (FAT through FUSE) stamp a file anew when it is renamed:
    // its time is set again, as the source's.
    struct stat named {};
    if (::fstat(pending.fd, &named) == 0 && PosixFileLook::FactsOf(named).time != pending.facts.time) {
        const int64_t time = pending.facts.time;
        const timespec times[2] = {{0, UTIME_OMIT}, {time / 1000000000, time % 1000000000}};
        if (::futimens(pending.fd, times) == 0)
            ::fsync(pending.fd);
    }
    const int folderFd = pending.folderFd;
    const std::string name = pending.name;
    // The bytes are on disk (fsync), so closing can tell nothing new.
    pending.Drop();
    // As the copy stands once every descriptor of ours is closed: naming
    // changes its change time, and some drivers stamp a file only once the
    // last descriptor goes.
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const EntryFacts facts = PosixFileLook::FactsOf(st);
        pending.facts.size = facts.size;
        pending.facts.time = facts.time;
        pending.facts.changeTime = facts.changeTime;
        pending.facts.identity = facts.identity;
    }
}

FileResult PosixFileLayer::CommitCopy(PendingCopy& pending)
{
    if (pending.Empty())
        return {};
    const int error = SyncCopy(pending.fd);
    FileResult result;
    if (error != 0)
        result = WriteFailure("コピー先に書き込めません", error);
    else if (pending.verify)
        result = ReadBack(pending);
    else
        // On disk now, and this run reads it no more: its pages would only
        // crowd the cache, and kept they made the next copies' writes slower.
        ::posix_fadvise(pending.fd, 0, 0, POSIX_FADV_DONTNEED);

    const std::lock_guard lock(m_inFlightLock);
    if (LeaveInFlight(pending.ticket, false)) {
        pending.temporary.clear(); // removed already; its name may be another's now
        pending.Drop();
        return Failure(FileOutcome::Abandoned, "中断しました");
    }
    if (result.Ok())
        result = Publish(pending);
    // Named, the copy no longer is the temporary file; else that goes (an
    // unnamed file stays open until it is linked in).
    if (!result.Ok()) {
        pending.Drop();
        return result;
    }
    pending.temporary.clear();
    TakeFactsAsNamed(pending);
    return result;
}

void PosixFileLayer::Prefetch(const std::string& source)
{
    m_look.Prefetch(source);
}

bool PosixFileLayer::LeaveInFlight(uint64_t ticket, bool stay)
{
    for (auto entry = m_inFlight.begin(); entry != m_inFlight.end(); ++entry) {
        if (entry->ticket != ticket)
            continue;
        const bool removed = entry->removed;
        if (!stay || removed)
            m_inFlight.erase(entry);
        return removed;
    }
    return false;
}

namespace {

FileResult NamingFailed(int error)
{
    return error == EEXIST ? Failure(FileOutcome::AlreadyExists, "")
                           : Failure(OutcomeOfWrite(error), Reason("コピー先に名前を付けられません", error));
}

bool SameFile(int folderFd, const std::string& name, const FileIdentity& identity)
{
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && identity.known
        && st.st_dev == identity.device && st.st_ino == identity.inode;
}

} // namespace

FileResult PosixFileLayer::Publish(PendingCopy& pending)
{
    const int folderFd = pending.folderFd;
    if (pending.temporary.empty()) {
        // An unnamed file is linked in: atomically, and never over a name.
        const std::string self = SelfPath(pending.fd);
        if (!pending.replaces.known) {
            if (::linkat(AT_FDCWD, self.c_str(), folderFd, pending.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return {};
            return NamingFailed(errno);
        }
        // Replacing goes through a name of the sweep's form.
        for (int tries = 0; pending.temporary.empty() && tries < 100; ++tries) {
            const std::string temporary = TemporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), folderFd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
                pending.temporary = temporary;
            else if (errno != EEXIST)
                return NamingFailed(errno);
        }
        if (pending.temporary.empty())
            return NamingFailed(EEXIST);
    }
    if (pending.replaces.known)
        return NameOver(folderFd, pending.temporary, pending.name, pending.replaces);
    return NameFree(folderFd, pending.temporary, pending.name);
}

FileResult PosixFileLayer::NameFree(int folderFd, const std::string& from, const std::string& name)
{
    if (::renameat2(folderFd, from.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return NamingFailed(errno);
    // The file system lacks an atomic no-replace rename: a hard link fails
    // just as atomically when the name is taken.
    if (::linkat(folderFd, from.c_str(), folderFd, name.c_str(), 0) == 0) {
        ::unlinkat(folderFd, from.c_str(), 0);
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return NamingFailed(errno);
    // Neither (FAT): test, then rename; a plain rename also reports a name
    // the file system refuses.
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return NamingFailed(EEXIST);
    return ::renameat(folderFd, from.c_str(), folderFd, name.c_str()) == 0 ? FileResult{} : NamingFailed(errno);
}

FileResult PosixFileLayer::NameOver(int folderFd, std::string& from, const std::string& name,
                                    const FileIdentity& replaces)
{
    // The copy leaves the sweep's form first: whatever the swap below puts
    // under its name must outlive a kill.
    const std::string kept = KeptName();
    if (const FileResult moved = NameFree(folderFd, from, kept); !moved.Ok())
        return moved;
    from = kept;
    // Swapped in one step, the file that stood under the name is then looked
    // at: only the very file meant goes; any other is swapped back.
    if (Exchange(folderFd, from, name) == 0) {
        if (SameFile(folderFd, from, replaces)) {
            ::unlinkat(folderFd, from.c_str(), 0);
            return {};
        }
        if (Exchange(folderFd, from, name) != 0) {
            // Cannot swap back: both files stay, and the user is told where
            // the other one went.
            const int error = errno;
            const std::string where = from;
            from.clear();
            return Failure(FileOutcome::Other, Reason("コピー先に名前を付けられません", error) + "。" + name +
                                                   " にあったファイルは同じフォルダの " + where + " にあります");
        }
        return NamingFailed(EEXIST);
    }
    if (errno == ENOENT)
        return NamingFailed(EEXIST); // the name is free now: looked at again
    if (errno != EINVAL && errno != ENOSYS)
        return NamingFailed(errno);
    return NameAside(folderFd, from, name, replaces);
}

FileResult PosixFileLayer::NameAside(int folderFd, const std::string& from, const std::string& name,
                                     const FileIdentity& replaces)
{
    // No swap on this file system, and a rename over a name need not be one
    // step (NTFS through FUSE leaves the file replaced under a name of its
    // own): the file meant moves aside, the copy takes the free name, and
    // only then the file aside goes.
    if (!SameFile(folderFd, name, replaces))
        return NamingFailed(EEXIST);
    const std::string aside = KeptName();
    if (const FileResult moved = NameFree(folderFd, name, aside); !moved.Ok())
        return SameFile(folderFd, name, replaces) ? moved : NamingFailed(EEXIST);
    const auto putBack = [&](FileResult failed) {
        if (NameFree(folderFd, aside, name).Ok())
            return failed;
        return Failure(FileOutcome::Other, (failed.reason.empty() ? "コピー先に名前を付けられません" : failed.reason) +
                                               "。" + name + " にあったファイルは同じフォルダの " + aside +
                                               " にあります");
    };
    // Another file may have slipped under the name between the look and the move.
    if (!SameFile(folderFd, aside, replaces))
        return putBack(NamingFailed(EEXIST));
    const FileResult named = NameFree(folderFd, from, name);
    if (!named.Ok())
        return putBack(named);
    ::unlinkat(folderFd, aside.c_str(), 0);
    return {};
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
    // An unnamed file goes with the process.
    for (InFlight& entry : m_inFlight) {
        if (!entry.removed && !entry.name.empty())
            ::unlinkat(entry.folderFd, entry.name.c_str(), 0);
        entry.removed = true;
    }
}

FileResult PosixFileLayer::RemoveOwn(const DestFolder& folder, const std::string& name, const FileIdentity& identity)
{
    if (!SameFile(folder.Fd(), name, identity))
        return Failure(FileOutcome::Other, "");
    if (::unlinkat(folder.Fd(), name.c_str(), 0) != 0)
        return Failure(FileOutcome::Other, Reason("コピー先のファイルを消せません", errno));
    return {};
}

FileResult PosixFileLayer::FlushFolder(const DestFolder& folder)
{
    // A file system that cannot flush a folder on its own writes its
    // entries with the files' flushes.
    if (folder.Fd() >= 0 && ::fsync(folder.Fd()) != 0 && !Unsupported(errno))
        return WriteFailure("フォルダをディスクに書き込めません", errno);
    return {};
}
