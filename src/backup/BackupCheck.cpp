#include "backup/BackupCheck.h"

#include "backup/CopyPolicy.h"
#include "platform/Checksum.h"
#include "platform/PosixFileLook.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Why a destination without a catalogue cannot be checked.
constexpr char kNoCatalogue[] = "コピーの記録がありません";

struct CopyCheck {
    CopyState state;
    std::string reason; // for people; empty when ok
};

// A copy that is there but cannot be read is as lost as a damaged one.
CopyCheck Unreadable(const char* what, int error)
{
    return {CopyState::Damaged, PosixFileLook::Reason(what, error)};
}

// The names of a recorded copy path; empty when one of them could lead
// out of the destination or is no name at all.
std::vector<std::string> NamesOf(const std::string& copy)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t end = copy.find('/', start);
        std::string name = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
            return {};
        names.push_back(std::move(name));
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

// Reads the catalogued copies below one destination folder, from the disk,
// never through a link and never blocking on a FIFO.
class CopyChecker {
public:
    // bytesRead: the bytes read of the copy in hand, as they are read.
    CopyChecker(int destination, const std::atomic<int32_t>& stop, std::atomic<uint64_t>& bytesRead)
        : m_destination(destination),
          m_stop(stop),
          m_bytesRead(bytesRead),
          m_buffer(std::make_unique_for_overwrite<char[]>(kPiece))
    {
    }

    // The copy's state against its record, or nullopt when a stop came
    // while it was being read.
    std::optional<CopyCheck> Check(const CopyRecord& record)
    {
        int fd = -1;
        struct stat st {};
        CopyCheck opened = Open(record.copy, fd, st);
        const UniqueFd file(fd);
        if (fd < 0)
            return opened;
        const EntryFacts facts = PosixFileLook::FactsOf(st);
        // A new time is someone's edit, such as new tags from a music player;
        // so is anything done to the file where its change time or inode is
        // recorded (a tagger may put the time back).
        const bool sameFile = SameFile(facts, record);
        if (!SameTime(facts, record))
            return CopyCheck{CopyState::Changed, "コピー後に変更されています (更新日時が記録と違います)"};
        if (facts.size != record.size) {
            // Damage can cut a file short, never lengthen it: a longer copy
            // got new tags with its time put back.
            if (!sameFile || facts.size > record.size)
                return CopyCheck{CopyState::Changed, "コピー後に変更されています (サイズと変更日時が記録と違います)"};
            return CopyCheck{CopyState::Damaged, "サイズが記録と違います (記録 " + std::to_string(record.size) +
                                                   " バイト、今 " + std::to_string(facts.size) + " バイト)"};
        }
        uint64_t sum = 0;
        if (const int error = Sum(file.Get(), sum); error == ECANCELED)
            return std::nullopt;
        else if (error != 0)
            return Unreadable("読めません", error);
        if (sum != record.checksum)
            return sameFile || (record.changeTime == 0 && record.inode == 0)
                ? CopyCheck{CopyState::Damaged, "内容が記録と違います (チェックサムが一致しません)"}
                : CopyCheck{CopyState::Changed, "コピー後に変更されています (内容と変更日時が記録と違います)"};
        return CopyCheck{CopyState::Ok, ""};
    }

private:
    // Large reads keep up with the disk and with xxhsum; a stop waits at
    // most for one of them.
    static constexpr size_t kPiece = 1 << 20;

    // Opens the copy, its folders one by one from the destination; fd
    // stays -1 when the verdict says why the copy cannot be read.
    CopyCheck Open(const std::string& copy, int& fd, struct stat& st) const
    {
        fd = -1;
        const std::vector<std::string> names = NamesOf(copy);
        if (names.empty())
            return {CopyState::Missing, "記録されたパスが正しくありません"};
        int folder = m_destination;
        // The folder opened last goes when the next is open; the destination stays.
        const auto leave = [&] {
            if (folder != m_destination)
                ::close(folder);
        };
        std::string walked;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            walked += (i == 0 ? "" : "/") + names[i];
            const int next = ::openat(folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                const CopyCheck failed = FolderFailed(folder, names[i], walked, errno);
                leave();
                return failed;
            }
            leave();
            folder = next;
        }
        const UniqueFd held(folder == m_destination ? -1 : folder);
        const char* name = names.back().c_str();
        const CopyCheck gone{CopyState::Missing, "ファイルがありません"};
        const CopyCheck link{CopyState::Missing, "ファイルの代わりにリンクがあります (たどりません)"};
        const CopyCheck other{CopyState::Missing, "通常のファイルではありません"};
        // Looked at before it is opened: a device or FIFO is not touched.
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? gone : Unreadable("調べられません", errno);
        if (!S_ISREG(st.st_mode))
            return S_ISLNK(st.st_mode) ? link : other;
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? gone : errno == ELOOP ? link : Unreadable("読めません", errno);
        // What was opened may not be what was looked at a moment before.
        const int error = ::fstat(fd, &st) != 0 ? errno : 0;
        if (error == 0 && S_ISREG(st.st_mode))
            return {CopyState::Ok, ""};
        ::close(fd);
        fd = -1;
        return error != 0 ? Unreadable("調べられません", error) : other;
    }

    // Why the folder walked (below the destination) could not be opened.
    static CopyCheck FolderFailed(int parent, const std::string& name, const std::string& walked, int error)
    {
        if (error == ENOENT)
            return {CopyState::Missing, "フォルダ " + walked + " がありません"};
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                return {CopyState::Missing, "フォルダ " + walked + " の代わりにリンクがあります (たどりません)"};
            if (!S_ISDIR(st.st_mode))
                return {CopyState::Missing, "フォルダ " + walked + " がフォルダではありません"};
        }
        return Unreadable(("フォルダ " + walked + " を開けません").c_str(), error);
    }

    // XXH3-64 of the whole file from the disk: 0, an errno value, or
    // ECANCELED when a stop came first.
    int Sum(int fd, uint64_t& sum)
    {
        // The bytes must come from the disk, not from the cache that wrote them.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_sum.Reset();
        for (;;) {
            if (m_stop.load(std::memory_order_relaxed))
                return ECANCELED;
            const ssize_t n = ::read(fd, m_buffer.get(), kPiece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            m_sum.Add(m_buffer.get(), static_cast<size_t>(n));
            m_bytesRead.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        }
        sum = m_sum.Value();
        return 0;
    }

    int m_destination;
    const std::atomic<int32_t>& m_stop;
    std::atomic<uint64_t>& m_bytesRead;
    std::unique_ptr<char[]> m_buffer;
    Checksum m_sum;
};

} // namespace

BackupCheck::BackupCheck(std::string destination, const std::atomic<int32_t>& stop)
    : m_destination(std::move(destination)), m_stop(stop)
{
}

BackupCheck::~BackupCheck()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

CheckOpening BackupCheck::Open()
{
    using Fault = CheckOpening::Fault;
    const auto folderFault = [this](Fault fault, int error) {
        return CheckOpening{fault, error,
                            fault == Fault::NotAFolder ? "フォルダではありません"
                                                       : PosixFileLook::Reason("フォルダを開けません", error),
                            m_destination};
    };
    struct stat st {};
    if (::stat(m_destination.c_str(), &st) != 0)
        return folderFault(Fault::FolderUnopened, errno);
    if (!S_ISDIR(st.st_mode))
        return folderFault(Fault::NotAFolder, 0);
    UniqueFd folder(::open(m_destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return folderFault(Fault::FolderUnopened, errno);

    // Read only: a missing catalogue is said, never made.
    const std::string cataloguePath = m_destination + "/" + kCatalogueName;
    if (::fstatat(folder.Get(), kCatalogueName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return {Fault::NoCatalogue, 0, kNoCatalogue, cataloguePath};
    std::vector<CopyRecord> records;
    {
        CopyCatalogue catalogue;
        if (catalogue.Open(folder.Get(), m_destination, CopyCatalogue::Access::ReadOnly) && catalogue.IsOpen())
            records = catalogue.All();
        if (!catalogue.IsOpen() || !catalogue.Problem().empty())
            return {Fault::CatalogueUnusable, 0, catalogue.Problem(), cataloguePath};
    }

    uint64_t bytes = 0;
    for (const CopyRecord& record : records)
        bytes += record.size;
    m_records = std::move(records);
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = folder.Release();
    const std::lock_guard lock(m_lock);
    m_copies = static_cast<int32_t>(m_records.size());
    m_bytes = bytes;
    return {};
}

CheckResult BackupCheck::Execute()
{
    CheckResult result;
    CopyChecker checker(m_folder, m_stop, m_inHandBytes);
    for (const CopyRecord& record : m_records) {
        if (m_stop.load())
            break;
        {
            const std::lock_guard lock(m_lock);
            m_copyInHand = record.copy;
            m_inHandSize = record.size;
            m_inHandBytes.store(0);
        }
        const std::optional<CopyCheck> verdict = checker.Check(record);
        if (!verdict)
            break;
        switch (verdict->state) {
        case CopyState::Ok:
            ++result.ok;
            break;
        case CopyState::Damaged:
            ++result.damaged;
            break;
        case CopyState::Missing:
            ++result.missing;
            break;
        case CopyState::Changed:
            ++result.changed;
            break;
        }
        if (verdict->state != CopyState::Ok)
            result.problems.push_back({m_destination + "/" + record.copy, verdict->state, verdict->reason});
        const std::lock_guard lock(m_lock);
        ++m_copiesDone;
        m_passedBytes += record.size;
        m_inHandSize = 0;
    }
    result.stopped = m_stop.load() != 0;
    if (result.stopped)
        result.notChecked = static_cast<int32_t>(m_records.size()) - result.Checked();
    return result;
}

CheckProgress BackupCheck::Progress() const
{
    const std::lock_guard lock(m_lock);
    CheckProgress progress;
    progress.copiesDone = m_copiesDone;
    progress.copies = m_copies;
    progress.bytes = m_bytes;
    // A copy that grew since it was recorded counts no more than its record.
    progress.bytesDone = std::min(m_bytes, m_passedBytes + std::min(m_inHandBytes.load(), m_inHandSize));
    progress.copyInHand = m_copyInHand;
    return progress;
}
