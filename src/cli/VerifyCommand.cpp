#include "cli/VerifyCommand.h"

#include "backup/CopyCatalogue.h"
#include "backup/CopyPolicy.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "cli/StopSignals.h"
#include "platform/Checksum.h"
#include "platform/FileLayer.h"
#include "platform/PosixFileLook.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class CopyState { Ok, Damaged, Missing, Changed };

const char* StateName(CopyState state)
{
    switch (state) {
    case CopyState::Ok:
        return "ok";
    case CopyState::Damaged:
        return "damaged";
    case CopyState::Missing:
        return "missing";
    case CopyState::Changed:
        return "changed";
    }
    return "";
}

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
    CopyChecker(int destination, const std::atomic<int32_t>& abort)
        : m_destination(destination), m_abort(abort), m_buffer(std::make_unique_for_overwrite<char[]>(kPiece))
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
    // Large reads keep up with the disk and with xxhsum.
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
            if (m_abort.load(std::memory_order_relaxed))
                return ECANCELED;
            const ssize_t n = ::read(fd, m_buffer.get(), kPiece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            m_sum.Add(m_buffer.get(), static_cast<size_t>(n));
        }
        sum = m_sum.Value();
        return 0;
    }

    int m_destination;
    const std::atomic<int32_t>& m_abort;
    std::unique_ptr<char[]> m_buffer;
    Checksum m_sum;
};

struct Problem {
    std::string path;
    CopyState state;
    std::string reason;
};

struct Tally {
    int32_t ok = 0;
    int32_t damaged = 0;
    int32_t missing = 0;
    int32_t changed = 0;
    std::vector<Problem> problems; // in the catalogue's order

    int32_t Checked() const { return ok + damaged + missing + changed; }
    void Add(const std::string& path, const CopyCheck& verdict)
    {
        switch (verdict.state) {
        case CopyState::Ok:
            ++ok;
            return;
        case CopyState::Damaged:
            ++damaged;
            break;
        case CopyState::Missing:
            ++missing;
            break;
        case CopyState::Changed:
            ++changed;
            break;
        }
        problems.push_back({path, verdict.state, verdict.reason});
    }
};

// notChecked: when a stop came, the copies left unchecked.
std::string FormatText(const Tally& tally, std::optional<size_t> notChecked)
{
    std::string out = "正常なコピー               : " + std::to_string(tally.ok) + "\n";
    out += "壊れたコピー               : " + std::to_string(tally.damaged) + "\n";
    out += "見つからないコピー         : " + std::to_string(tally.missing) + "\n";
    out += "コピー後に変更されたコピー : " + std::to_string(tally.changed) + "\n";
    for (const Problem& problem : tally.problems)
        out += "  " + PlainText(problem.path) + " : " + PlainText(problem.reason) + "\n";
    if (notChecked)
        out += "中断しました。検証していないコピー数 : " + std::to_string(*notChecked) + "\n";
    return out;
}

std::string FormatJson(const Tally& tally, std::optional<size_t> notChecked)
{
    std::string out = "{\"ok\": " + std::to_string(tally.ok) + ", \"damaged\": " + std::to_string(tally.damaged) +
        ", \"missing\": " + std::to_string(tally.missing) + ", \"changed\": " + std::to_string(tally.changed) +
        ", \"problems\": [";
    for (size_t i = 0; i < tally.problems.size(); ++i) {
        const Problem& problem = tally.problems[i];
        out += (i ? ", " : "") + std::string("{\"path\": ") + JsonString(problem.path) + ", \"state\": \"" +
            StateName(problem.state) + "\", \"reason\": " + JsonString(problem.reason) + "}";
    }
    out += "]";
    if (notChecked)
        out += ", \"stopped\": true, \"notChecked\": " + std::to_string(*notChecked);
    return out + "}\n";
}

} // namespace

int RunVerify(const CliOptions& options)
{
    StopSignals signals;
    const std::string& dest = options.destination;
    struct stat st {};
    if (::stat(dest.c_str(), &st) != 0) {
        std::fprintf(stderr, "merrowby-cli: DEST を開けません: %s (%s)\n", PlainText(dest).c_str(), std::strerror(errno));
        return kExitUsage;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "merrowby-cli: DEST がフォルダではありません: %s\n", PlainText(dest).c_str());
        return kExitUsage;
    }
    const UniqueFd destination(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination.Get() < 0) {
        std::fprintf(stderr, "merrowby-cli: DEST を開けません: %s (%s)\n", PlainText(dest).c_str(), std::strerror(errno));
        return kExitUsage;
    }

    // Read only: a missing catalogue is said, never made.
    const std::string cataloguePath = PlainText(dest + "/" + kCatalogueName);
    if (::fstatat(destination.Get(), kCatalogueName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        std::fprintf(stderr, "merrowby-cli: コピーの記録がありません: %s\n", cataloguePath.c_str());
        return kExitFailure;
    }
    std::vector<CopyRecord> records;
    {
        CopyCatalogue catalogue;
        if (catalogue.Open(destination.Get(), dest, CopyCatalogue::Access::ReadOnly) && catalogue.IsOpen())
            records = catalogue.All();
        if (!catalogue.IsOpen() || !catalogue.Problem().empty()) {
            std::fprintf(stderr, "merrowby-cli: %s: %s\n", PlainText(catalogue.Problem()).c_str(), cataloguePath.c_str());
            return kExitFailure;
        }
    }

    std::atomic<int32_t> abort{0};
    signals.Watch(abort);
    CopyChecker checker(destination.Get(), abort);
    Tally tally;
    {
        ProgressLine progress;
        const std::string total = " / " + std::to_string(records.size()) + " 曲";
        for (const CopyRecord& record : records) {
            progress.Update("検証中: " + std::to_string(tally.Checked()) + total);
            const std::optional<CopyCheck> verdict = abort.load() ? std::nullopt : checker.Check(record);
            if (!verdict)
                break;
            tally.Add(dest + "/" + record.copy, *verdict);
        }
    }

    const bool stopped = signals.Count() > 0;
    std::optional<size_t> notChecked;
    if (stopped)
        notChecked = records.size() - static_cast<size_t>(tally.Checked());
    const std::string out = options.json ? FormatJson(tally, notChecked) : FormatText(tally, notChecked);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (stopped)
        return kExitAborted;
    return tally.damaged > 0 || tally.missing > 0 ? kExitFailure : kExitSuccess;
}
