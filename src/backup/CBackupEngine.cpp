#include "backup/CBackupEngine.h"

#include "backup/SafeNames.h"
#include "platform/TextCodec.h"
#include "platform/PosixFileLayer.h"
#include "songs/CSongInfo.h"
#include "songs/SongFormat.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <utility>

namespace {

// A path as the destination tells names apart, for the names this run
// claims: a drive Windows uses ignores letter case in every script; elsewhere
// ASCII letter case is ignored too, so names stay apart wherever the copies
// are taken later.
std::string Folded(std::string_view path, bool windows)
{
    if (windows)
        return FoldedName(path);
    std::string folded(path);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string TitleFileName(const CSongInfo& song, std::string_view title)
{
    const std::string extension = CopyExtension(song.GetFileName());
    return std::string(CutName(title, extension.size(), false)) + extension;
}

// The copy's file name on a drive Windows uses: the title's (stem) or the
// source's own, made as Windows can open it.
std::string WindowsFileName(const CSongInfo& song, const std::string& stem)
{
    if (stem.empty())
        return WindowsName(song.GetFileName());
    const std::string extension = CopyExtension(song.GetFileName());
    return WindowsName(CutName(stem, extension.size(), true)) + extension;
}

// The selected songs of groups in walk order, then stably ordered by the
// folders the template puts them in, so each folder is entered once.
SongGroup TemplateOrder(const SongGroupList& groups, const PathTemplate& pathTemplate, NameRules rules)
{
    std::vector<std::pair<std::vector<std::string>, CSongInfo*>> songs;
    for (int32_t i = 0; i < groups.GetCount(); ++i)
        if (const SongGroup* group = groups.GetAt(i))
            for (CSongInfo* song : *group)
                if (song != nullptr && song->GetMark(MARK_SELECTED) != 0) {
                    std::vector<std::string> folders = pathTemplate.Expand(*song, rules);
                    folders.pop_back();
                    songs.emplace_back(std::move(folders), song);
                }
    std::stable_sort(songs.begin(), songs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SongGroup ordered;
    ordered.reserve(songs.size());
    for (const auto& entry : songs)
        ordered.push_back(entry.second);
    return ordered;
}

} // namespace

CBackupEngine::CBackupEngine() : m_ownedFiles(std::make_unique<PosixFileLayer>()), m_files(*m_ownedFiles) {}

CBackupEngine::CBackupEngine(IFileLayer& files) : m_files(files) {}

CBackupEngine::~CBackupEngine() = default;

void CBackupEngine::Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
                        const SongGroupList& groups)
{
    m_pAbort = &abort;
    m_pRequest = &request;
    m_pResult = &result;
    m_category = static_cast<SongCategory>(request.category);
    m_claimedPaths.clear();
    m_spellings.clear();
    m_listedFolders.clear();
    m_destinationCopies.clear();
    m_bAbandoned = false;
    m_pending = Pending();
    m_bCommitNow = false;
    m_chain.clear();
    m_unrecorded.clear();
    m_presentRecords.clear();
    m_toldChanged.clear();
    m_files.VerifyCopies(request.verify != 0);

    {
        const std::lock_guard lock(m_resultLock);
        result.processed = 0;
        result.passedBytes = 0;
        result.copied = 0;
        result.present = 0;
        result.verified = 0;
        result.copiedSize = 0;
        result.failed = 0;
        result.failures.clear();
        result.failureReasons.clear();
        result.failureFolders.clear();
        result.repaired = 0;
        result.repairs.clear();
        result.repairedCopies.clear();
        result.changedCopies.clear();
        result.copyPaths.clear();
        result.catalogueProblem.clear();
    }

    m_destinationOpened = m_files.OpenDestination(request.destination, m_destination);
    if (m_destinationOpened.Ok())
        m_catalogue.Open(request.destination, m_files.RecordsCopies() ? CopyCatalogue::Access::ReadWrite
                                                                     : CopyCatalogue::Access::ReadOnly);
    if (!request.pathTemplate.Empty()) {
        BackupGroup(TemplateOrder(groups, request.pathTemplate, Rules()));
        LeaveFolders(0);
    } else {
        const int32_t count = groups.GetCount();
        for (int32_t i = 0; i < count; ++i) {
            if (const SongGroup* group = groups.GetAt(i))
                BackupGroup(*group);
            if (abort.load() == 1 || m_bAbandoned)
                break;
        }
    }
    // The names given in the destination (copies, and the folders this run
    // made) are on disk before the run reports them.
    if (!m_destinationCopies.empty() && Flush(m_destination, m_destinationCopies))
        KeepRecords(m_destinationCopies);
    KeepRecords({});
    {
        const std::lock_guard lock(m_resultLock);
        result.catalogueProblem = m_catalogue.Problem();
        if (!result.catalogueProblem.empty() && !m_catalogue.IsOpen())
            result.catalogueProblem += "。記録なしで続けました";
    }
    m_catalogue.Close();
    m_destination = DestFolder();
}

void CBackupEngine::BackupGroup(const SongGroup& group)
{
    const bool templated = !m_pRequest->pathTemplate.Empty();
    DestFolder holder;
    const DestFolder* folder = nullptr;
    std::vector<CSongInfo*> groupCopies;
    // The copies of the folder the song in hand goes to.
    std::vector<CSongInfo*>* copies = &groupCopies;
    for (CSongInfo* song : group) {
        if (m_pAbort->load() == 1)
            break;
        if (song == nullptr || song->GetMark(MARK_SELECTED) == 0)
            continue;
        // The song's copy made before names followed today's rules, under
        // the names its tags gave then, is its copy still.
        if (EarlierCopyHolds(*song)) {
            CommitPending();
            if (m_bAbandoned)
                break;
            m_strReason.clear();
            Count(*song, 0, 1, FirstCopyPath(*song, NameRules::Earlier));
            continue;
        }
        if (templated) {
            folder = EnterTemplateFolders(*song, copies);
            if (m_bAbandoned)
                break;
            if (folder == nullptr) {
                // Only this song fails: the next may go to other folders.
                const std::string reason = m_strReason;
                CommitPending();
                if (m_bAbandoned)
                    break;
                m_strReason = reason;
                Count(*song, 0, 0, {}, m_failedFolder);
                continue;
            }
        } else if (folder == nullptr && !PrepareFolder(*song, holder, folder)) {
            // Every selected song of a group without a folder is a
            // failure the user must see, not a silent gap in the counts.
            for (CSongInfo* rest : group)
                if (rest != nullptr && rest->GetMark(MARK_SELECTED) != 0)
                    Count(*rest, 0, 0, {}, m_failedFolder);
            return;
        }
        int32_t present = 0;
        PendingCopy pending;
        const int32_t copied = CopySong(*song, *folder, present, pending);
        const std::string claim = m_lastClaim;
        const std::string reason = m_strReason;
        // What the copy before this one may change, if it goes again.
        const Source source = m_source;
        const bool repair = m_bLastRepair;
        const std::string copyPath = m_lastCopyPath;
        const CopyFacts made = m_lastMade;
        // The next source is read while this copy goes to disk, and the copy
        // before it takes its name: each song is counted in order.
        if (!pending.Empty())
            if (const CSongInfo* next = NextSelected(group, song))
                m_files.Prefetch(next->GetFilePath());
        CommitPending();
        if (m_bAbandoned)
            break;
        if (!pending.Empty()) {
            m_pending = {std::move(pending), song, folder, claim, repair, copyPath, source, copies};
            continue;
        }
        m_strReason = reason;
        Count(*song, copied, present, copyPath);
        if (copied) {
            m_source = source;
            Made(*song, repair, copyPath, made);
            copies->push_back(song);
        }
    }
    CommitPending();
    // Template folders are left as the songs move on, and at the run's end.
    if (templated)
        return;
    if (folder == &m_destination) {
        m_destinationCopies.insert(m_destinationCopies.end(), groupCopies.begin(), groupCopies.end());
    } else if (folder != nullptr && !groupCopies.empty() && Flush(*folder, groupCopies)
               && (!folder->Created() || Flush(m_destination, groupCopies))) {
        // Durable now, a new folder's own name too: recorded as the run goes,
        // so a run killed later leaves them known.
        KeepRecords(groupCopies);
    }
}

void CBackupEngine::Count(CSongInfo& song, int32_t copied, int32_t present, const std::string& copyPath,
                          const std::string& folder)
{
    const std::lock_guard lock(m_resultLock);
    BackupResult& result = *m_pResult;
    if (copied || present)
        result.copyPaths[&song] = copyPath;
    if (copied) {
        ++result.copied;
        result.copiedSize += song.GetFileSize();
    } else if (present) {
        ++result.present;
    }
    if ((copied || present) && m_pRequest->verify != 0) {
        ++result.verified;
    } else if (!copied && !present) {
        ++result.failed;
        result.failures.push_back(&song);
        result.failureReasons.push_back(m_strReason);
        result.failureFolders.push_back(folder);
    }
    if (!copied)
        result.passedBytes.fetch_add(song.GetFileSize());
    // Last, so that a reader of processed finds the counts it stands for.
    result.processed.fetch_add(1);
}

void CBackupEngine::Uncount(CSongInfo* song, const std::string& reason, const std::string& folder)
{
    const std::lock_guard lock(m_resultLock);
    BackupResult& result = *m_pResult;
    --result.copied;
    result.copiedSize -= song->GetFileSize();
    if (m_pRequest->verify != 0)
        --result.verified;
    for (size_t i = 0; i < result.repairs.size(); ++i)
        if (result.repairs[i] == song) {
            --result.repaired;
            result.repairs.erase(result.repairs.begin() + static_cast<std::ptrdiff_t>(i));
            result.repairedCopies.erase(result.repairedCopies.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    ++result.failed;
    result.failures.push_back(song);
    result.failureReasons.push_back(reason);
    result.failureFolders.push_back(folder);
    result.copyPaths.erase(song);
    m_unrecorded.erase(song);
}

bool CBackupEngine::Flush(const DestFolder& folder, const std::vector<CSongInfo*>& copies)
{
    const FileResult flushed = m_files.FlushFolder(folder);
    if (flushed.Ok())
        return true;
    // Their names may not survive a power cut: not copies the user can trust.
    for (CSongInfo* song : copies)
        Uncount(song, flushed.reason, folder.Path());
    return false;
}

void CBackupEngine::Made(CSongInfo& song, bool repair, const std::string& copyPath, const CopyFacts& made)
{
    if (repair) {
        const std::lock_guard lock(m_resultLock);
        ++m_pResult->repaired;
        m_pResult->repairs.push_back(&song);
        m_pResult->repairedCopies.push_back(m_pRequest->destination + "/" + copyPath);
    }
    if (m_source.known && m_files.RecordsCopies())
        m_unrecorded[&song] = RecordOf(copyPath, made);
}

CopyRecord CBackupEngine::RecordOf(const std::string& copyPath, const CopyFacts& made) const
{
    CopyRecord record;
    record.copy = copyPath;
    record.volume = m_source.id.volume;
    record.source = m_source.id.path;
    record.size = made.size;
    record.sourceTime = m_source.facts.time;
    record.copyTime = made.time;
    record.checksum = made.checksum;
    record.made = static_cast<int64_t>(::time(nullptr));
    return record;
}

void CBackupEngine::KeepRecords(const std::vector<CSongInfo*>& copies)
{
    std::vector<CopyRecord> records = std::move(m_presentRecords);
    m_presentRecords.clear();
    for (const CSongInfo* song : copies)
        if (const auto made = m_unrecorded.find(song); made != m_unrecorded.end()) {
            records.push_back(std::move(made->second));
            m_unrecorded.erase(made);
        }
    m_catalogue.Keep(records);
}

int32_t CBackupEngine::PrepareFolder(const CSongInfo& song, DestFolder& holder, const DestFolder*& folder)
{
    if (!m_destinationOpened.Ok()) {
        m_strReason = m_destinationOpened.reason;
        m_failedFolder = m_pRequest->destination;
        return 0;
    }
    if (m_pRequest->sameFolder == 1) {
        folder = &m_destination;
        return 1;
    }
    const std::string key = GroupFolderName(song, Rules());
    const FileResult opened = OpenFolder(m_destination, key, holder);
    if (!opened.Ok()) {
        m_strReason = opened.reason;
        m_failedFolder = m_destination.Path() + "/" + key;
        return 0;
    }
    folder = &holder;
    return 1;
}

FileResult CBackupEngine::OpenFolder(const DestFolder& parent, const std::string& key, DestFolder& folder)
{
    if (parent.WindowsNames()) {
        // Made Windows' way up front; keys that differ only in letter case
        // share one folder, spelt as it stands or as the first of them.
        const std::string spelling = SpellingIn(parent, WindowsName(key));
        m_spellings.emplace(FoldedName(parent.Path() + "/" + spelling), spelling);
        return m_files.OpenSubfolder(parent, spelling, folder);
    }
    FileResult opened{FileOutcome::InvalidName, ""};
    if (!IsInvalidName(key))
        opened = m_files.OpenSubfolder(parent, key, folder);
    std::string path;
    if (opened.outcome == FileOutcome::InvalidName && MakeSafeFolderPath(parent.Path(), key, path))
        opened = m_files.OpenSubfolder(parent, path.substr(parent.Path().size() + 1), folder);
    return opened;
}

const DestFolder* CBackupEngine::EnterTemplateFolders(const CSongInfo& song, std::vector<CSongInfo*>*& copies)
{
    if (!m_destinationOpened.Ok()) {
        m_strReason = m_destinationOpened.reason;
        m_failedFolder = m_pRequest->destination;
        return nullptr;
    }
    std::vector<std::string> names = m_pRequest->pathTemplate.Expand(song, Rules());
    names.pop_back(); // the file name's stem
    size_t same = 0;
    while (same < m_chain.size() && same < names.size() && m_chain[same].key == names[same])
        ++same;
    if (same < m_chain.size()) {
        // The copy on its way may stand in a folder about to be left.
        CommitPending();
        if (m_bAbandoned)
            return nullptr;
        LeaveFolders(same);
    }
    for (size_t i = same; i < names.size(); ++i) {
        const DestFolder& parent = i == 0 ? m_destination : m_chain[i - 1].folder;
        DestFolder opened;
        const FileResult result = OpenFolder(parent, names[i], opened);
        if (!result.Ok()) {
            m_strReason = result.reason;
            m_failedFolder = parent.Path() + "/" + names[i];
            return nullptr;
        }
        m_chain.push_back({names[i], std::move(opened), {}});
    }
    if (m_chain.empty()) {
        copies = &m_destinationCopies;
        return &m_destination;
    }
    copies = &m_chain.back().copies;
    return &m_chain.back().folder;
}

void CBackupEngine::LeaveFolders(size_t keep)
{
    while (m_chain.size() > keep) {
        TemplateFolder& level = m_chain.back();
        if (!level.copies.empty() && Flush(level.folder, level.copies) && FlushAround(m_chain.size() - 1, level.copies))
            KeepRecords(level.copies);
        m_chain.pop_back();
    }
}

bool CBackupEngine::FlushAround(size_t level, const std::vector<CSongInfo*>& copies)
{
    // A folder this run made holds its copies only once its own name, in the
    // folder around it, is on disk too, and so on outward.
    for (size_t at = level; m_chain[at].folder.Created(); --at) {
        if (!Flush(at == 0 ? m_destination : m_chain[at - 1].folder, copies))
            return false;
        if (at == 0)
            break;
    }
    return true;
}

const CSongInfo* CBackupEngine::NextSelected(const SongGroup& group, const CSongInfo* song)
{
    auto at = std::find(group.begin(), group.end(), song);
    while (at != group.end() && ++at != group.end())
        if (*at != nullptr && (*at)->GetMark(MARK_SELECTED) != 0)
            return *at;
    return nullptr;
}

void CBackupEngine::CommitPending()
{
    if (m_pending.song == nullptr)
        return;
    Pending pending = std::move(m_pending);
    m_pending = Pending();
    FileResult named = m_files.CommitCopy(pending.copy);
    int32_t present = 0;
    if (named.outcome == FileOutcome::AlreadyExists || named.outcome == FileOutcome::InvalidName) {
        // The name was taken since it was looked at, or the file system
        // refused it: the song goes again, as if the copy had met that at
        // once, and takes its name before the next song.
        m_claimedPaths.erase(pending.claim);
        m_bCommitNow = true;
        PendingCopy none;
        const int32_t copied = CopySong(*pending.song, *pending.folder, present, none);
        m_bCommitNow = false;
        named = copied == 1 ? FileResult{} : FileResult{FileOutcome::Other, m_strReason};
        pending.repair = m_bLastRepair;
        pending.copyPath = m_lastCopyPath;
        pending.copy.facts = m_lastMade;
        pending.source = m_source;
    }
    if (named.outcome == FileOutcome::Abandoned) {
        m_bAbandoned = true;
        return;
    }
    m_strReason = named.reason;
    Count(*pending.song, named.Ok() ? 1 : 0, present, pending.copyPath);
    if (named.Ok()) {
        const Source current = std::exchange(m_source, pending.source);
        Made(*pending.song, pending.repair, pending.copyPath, pending.copy.facts);
        m_source = current;
        pending.copies->push_back(pending.song);
    }
}

FileResult CBackupEngine::Write(const std::string& source, const DestFolder& folder, const std::string& name,
                                const FileIdentity& replaces, PendingCopy& pending)
{
    if (m_bCommitNow)
        return m_files.CopyFile(source, folder, name, replaces, &m_lastMade);
    const FileResult written = m_files.WriteCopy(source, folder, name, replaces, pending);
    m_lastMade = pending.facts;
    return written;
}

int32_t CBackupEngine::CopySong(CSongInfo& song, const DestFolder& folder, int32_t& present, PendingCopy& pending)
{
    present = 0;
    m_bLastRepair = false;
    IdentifySource(song);
    const bool windows = folder.WindowsNames();
    const std::string stem = TagStem(song, windows ? NameRules::Windows : NameRules::Posix);
    const bool fromTags = !stem.empty();
    const bool cleanFirst = fromTags && IsInvalidName(stem) && !windows;
    FileResult copied{FileOutcome::InvalidName, ""};
    // Made Windows' way up front where Windows is to open them.
    const std::string name = windows ? WindowsFileName(song, stem)
                             : fromTags ? TitleFileName(song, stem)
                                        : song.GetFileName();
    if (!cleanFirst)
        copied = CopyAs(song, folder, name, present, pending);
    // A name from tags that the file system refuses, or that can never be a
    // name, gets a second try cleaned, with the same existence test as the
    // first (a Windows name was clean already).
    std::string path;
    if (copied.outcome == FileOutcome::InvalidName && fromTags && !windows
        && MakeSafeTitlePath(song, folder.Path(), path))
        copied = CopyAs(song, folder, path.substr(folder.Path().size() + 1), present, pending);
    m_bAbandoned = copied.outcome == FileOutcome::Abandoned;
    m_strReason = copied.reason;
    if (copied.outcome == FileOutcome::InvalidName && m_strReason.empty())
        m_strReason = "ファイル名に使えない文字があります";
    return copied.Ok() ? 1 : 0;
}

FileResult CBackupEngine::CopyAs(CSongInfo& song, const DestFolder& folder, const std::string& name, int32_t& present,
                                  PendingCopy& pending)
{
    const std::string source = song.GetFilePath();
    const bool windows = folder.WindowsNames();
    for (int n = 1;; ++n) {
        std::string candidate = n == 1 ? name : NumberedName(name, n, windows);
        const std::string claim = Folded(folder.Path() + "/" + candidate, windows);
        if (!m_claimedPaths.insert(claim).second)
            continue;
        // The name as a file already spells it, which is the one Windows
        // would find under this name.
        if (windows)
            candidate = SpellingIn(folder, candidate);
        m_lastClaim = claim;
        // Looked at again when the name changed between the look and the copy.
        for (int look = 0; look < 2; ++look) {
            const Verdict verdict = Judge(folder, candidate);
            if (verdict.action == Verdict::Present) {
                present = 1;
                m_lastCopyPath = CopyPath(folder, candidate);
                return {FileOutcome::AlreadyExists, ""};
            }
            if (verdict.action == Verdict::Fail)
                return {FileOutcome::Other, verdict.reason};
            if (verdict.action == Verdict::Pass)
                break;
            m_bLastRepair = verdict.repair;
            m_lastCopyPath = CopyPath(folder, candidate);
            FileResult copied = Write(source, folder, candidate, verdict.replaces, pending);
            if (copied.outcome != FileOutcome::AlreadyExists)
                return copied;
        }
        // Another song stands here; it may be the very copy of a later song
        // of this run, so the name stays free for that one.
        m_claimedPaths.erase(claim);
    }
}

void CBackupEngine::IdentifySource(const CSongInfo& song)
{
    m_source = Source();
    m_source.path = song.GetFilePath();
    if (m_files.LookAtSource(m_source.path, m_source.facts).Ok()) {
        m_source.id = m_volumes.Identify(m_source.path, m_source.facts.identity.device);
        m_source.known = !m_source.id.volume.empty();
    }
}

std::string CBackupEngine::FirstCopyPath(const CSongInfo& song, NameRules rules) const
{
    const bool windows = rules == NameRules::Windows;
    std::vector<std::string> folders;
    if (!m_pRequest->pathTemplate.Empty()) {
        folders = m_pRequest->pathTemplate.Expand(song, rules);
        folders.pop_back();
    } else if (m_pRequest->sameFolder != 1) {
        folders.push_back(GroupFolderName(song, rules));
    }
    std::string path;
    for (const std::string& folder : folders)
        path += (windows ? WindowsName(folder) : folder) + "/";
    const std::string stem = TagStem(song, rules);
    return path + (windows ? WindowsFileName(song, stem) : stem.empty() ? song.GetFileName() : TitleFileName(song, stem));
}

bool CBackupEngine::EarlierCopyHolds(const CSongInfo& song)
{
    if (m_pRequest->overwrite != 0 || !m_destinationOpened.Ok() || !m_catalogue.IsOpen())
        return false;
    const std::string raw = FirstCopyPath(song, NameRules::Earlier);
    // Made by today's rules the same: nothing earlier to look for.
    if (FirstCopyPath(song, Rules()) == raw)
        return false;
    IdentifySource(song);
    if (!m_source.known)
        return false;
    const std::optional<CopyRecord> record = m_catalogue.Find(raw);
    if (!record || record->volume != m_source.id.volume || record->source != m_source.id.path
        || m_source.facts.size != record->size || m_source.facts.time != record->sourceTime)
        return false;
    // Down its folders as they are, making none and following no link.
    std::vector<DestFolder> folders;
    folders.reserve(static_cast<size_t>(std::count(raw.begin(), raw.end(), '/')));
    const DestFolder* at = &m_destination;
    size_t start = 0;
    for (size_t slash = 0; (slash = raw.find('/', start)) != std::string::npos; start = slash + 1) {
        folders.emplace_back();
        if (!m_files.FindSubfolder(*at, raw.substr(start, slash - start), folders.back()).Ok())
            return false;
        at = &folders.back();
    }
    const std::string file = raw.substr(start);
    EntryFacts entry;
    if (!m_files.Look(*at, file, entry).Ok() || !entry.regular || !KeptTime(entry.time, record->copyTime)
        || entry.size != record->size)
        return false;
    return m_pRequest->verify == 0 || VerifyOwnCopy(*at, file, *record).action == Verdict::Present;
}

std::string CBackupEngine::CopyPath(const DestFolder& folder, const std::string& name) const
{
    const std::string& destination = m_pRequest->destination;
    if (folder.Path().size() <= destination.size())
        return name;
    return folder.Path().substr(destination.size() + 1) + "/" + name;
}

CBackupEngine::Verdict CBackupEngine::Judge(const DestFolder& folder, const std::string& name)
{
    const bool overwrite = m_pRequest->overwrite != 0;
    EntryFacts entry;
    if (const FileResult looked = m_files.Look(folder, name, entry); !looked.Ok())
        return Verdict::Failing(looked.reason);
    if (!entry.exists)
        return Verdict::Of(Verdict::Take);
    if (!entry.regular)
        return Verdict::Of(Verdict::Pass);
    const Verdict replace = Verdict::Taking(entry.identity);
    std::optional<CopyRecord> record;
    if (m_source.known)
        record = m_catalogue.Find(CopyPath(folder, name));
    // The record speaks for the file only while the file keeps its time.
    const bool holds = record && KeptTime(entry.time, record->copyTime);
    const bool own = record && record->volume == m_source.id.volume && record->source == m_source.id.path;
    if (own && !holds) {
        // Written since it was made: asked to, overwrite replaces this
        // song's own copy. Else, still the song's very bytes (copied on with
        // another time), it is present; other bytes (a re-tag in a music
        // player) are the user's now: kept, and said.
        if (overwrite)
            return replace;
        std::string reason;
        const EntryMatch match = m_files.Examine(folder, name, m_source.path, reason, true);
        if (match == EntryMatch::Unknown)
            return Verdict::Failing(reason);
        if (match == EntryMatch::SameSong)
            return Present(folder, name, std::nullopt, entry);
        if (match == EntryMatch::Absent)
            return Verdict::Of(Verdict::Take);
        const std::string path = folder.Path() + "/" + name;
        if (m_toldChanged.insert(path).second) {
            const std::lock_guard lock(m_resultLock);
            m_pResult->changedCopies.push_back(path);
        }
        return Verdict::Of(Verdict::Pass);
    }
    if (own && entry.size != record->size) {
        // Nothing but damage changes a file's size and keeps its time.
        return Verdict::Taking(entry.identity, true);
    }
    if (own) {
        if (overwrite)
            return replace;
        // The source as it was copied: present without reading a byte.
        if (m_source.facts.size == record->size && m_source.facts.time == record->sourceTime)
            return m_pRequest->verify != 0 ? VerifyOwnCopy(folder, name, *record) : Verdict::Of(Verdict::Present);
        // The source changed since: today's rule tells whether the copy still holds it.
    }
    std::string reason;
    // Overwriting replaces another file only when it holds the very bytes.
    const EntryMatch match = m_files.Examine(folder, name, m_source.path, reason, overwrite);
    if (match == EntryMatch::Unknown)
        return Verdict::Failing(reason);
    if (match == EntryMatch::Absent)
        return Verdict::Of(Verdict::Take);
    if (match == EntryMatch::Different)
        return Verdict::Of(Verdict::Pass);
    if (overwrite)
        return replace;
    return Present(folder, name, holds ? record : std::nullopt, entry);
}

CBackupEngine::Verdict CBackupEngine::VerifyOwnCopy(const DestFolder& folder, const std::string& name,
                                                    const CopyRecord& record)
{
    uint64_t copySum = 0;
    uint64_t sourceSum = 0;
    EntryFacts read;
    if (const FileResult summed = m_files.SumCopy(folder, name, copySum, read); !summed.Ok())
        return Verdict::Failing(summed.reason);
    if (const FileResult summed = m_files.SumSource(m_source.path, sourceSum); !summed.Ok())
        return Verdict::Failing(summed.reason);
    const bool copyAsMade = copySum == record.checksum;
    const bool sourceAsCopied = sourceSum == record.checksum;
    if (copyAsMade && sourceAsCopied)
        return Verdict::Of(Verdict::Present);
    if (copyAsMade)
        return Verdict::Failing("コピー元がコピーした時と違います (コピー元が変わったか、傷んでいます)。コピー " +
                                folder.Path() + "/" + name + " は残しました");
    if (sourceAsCopied)
        return Verdict::Taking(read.identity, true); // the copy went bad, the source did not
    return Verdict::Failing("コピー " + folder.Path() + "/" + name + " もコピー元 " + m_source.path +
                            " もコピーした時と違います。どちらも残しました");
}

CBackupEngine::Verdict CBackupEngine::Present(const DestFolder& folder, const std::string& name,
                                              const std::optional<CopyRecord>& record, const EntryFacts& entry)
{
    const bool verify = m_pRequest->verify != 0;
    const bool recording = m_source.known && m_files.RecordsCopies() && m_catalogue.IsOpen();
    uint64_t checksum = 0;
    EntryFacts read = entry;
    if (verify || (recording && !record)) {
        if (const FileResult summed = m_files.SumCopy(folder, name, checksum, read); !summed.Ok())
            return Verdict::Failing(summed.reason);
    } else if (record) {
        checksum = record->checksum; // the record holds for this very file
    }
    if (verify) {
        uint64_t sourceSum = 0;
        if (const FileResult summed = m_files.SumSource(m_source.path, sourceSum); !summed.Ok())
            return Verdict::Failing(summed.reason);
        // Which of the two is right cannot be told without a record: both stay.
        if (sourceSum != checksum)
            return Verdict::Failing("コピー " + folder.Path() + "/" + name + " とコピー元 " + m_source.path +
                                    " の中身が違います。どちらが正しいか分からないため、コピーは残しました");
    }
    if (recording)
        m_presentRecords.push_back(RecordOf(CopyPath(folder, name), {read.size, read.time, checksum}));
    return Verdict::Of(Verdict::Present);
}

int32_t CBackupEngine::MakeSafeFolderPath(const std::string& basePath, const std::string& folderName, std::string& path)
{
    path = basePath + "/" + CleanName(CutName(folderName, 0, false));
    return 1;
}

int32_t CBackupEngine::MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path)
{
    const std::string stem = TagStem(song, NameRules::Posix);
    if (stem.empty())
        return 0;
    const std::string extension = CopyExtension(song.GetFileName());
    path = folderPath + "/" + CleanName(CutName(stem, extension.size(), false)) + extension;
    return 1;
}

std::string CBackupEngine::TagStem(const CSongInfo& song, NameRules rules) const
{
    if (!m_pRequest->pathTemplate.Empty())
        return m_pRequest->pathTemplate.Expand(song, rules).back();
    if (m_pRequest->nameByTitle != 1)
        return "";
    return rules == NameRules::Earlier ? song.GetTitle() : ScriptSafeName(song.GetTitle());
}

std::string CBackupEngine::GroupFolderName(const CSongInfo& song, NameRules rules) const
{
    // Cut to the name limit before the first try, so a long key keeps
    // characters only a refusing file system would have cleaned.
    const std::string key = GetGroupKey(song, m_category);
    const std::string_view cut = CutName(key, 0, rules == NameRules::Windows);
    return rules == NameRules::Earlier ? std::string(cut) : ScriptSafeName(cut);
}

NameRules CBackupEngine::Rules() const
{
    return m_destination.WindowsNames() ? NameRules::Windows : NameRules::Posix;
}

std::string CBackupEngine::SpellingIn(const DestFolder& folder, const std::string& name)
{
    // Each folder that stood before the run is read once; names made since
    // are in the claims and the spellings already.
    if (!folder.Created() && m_listedFolders.insert(folder.Path()).second) {
        std::vector<std::string> names;
        if (m_files.ListNames(folder, names).Ok())
            for (const std::string& existing : names)
                m_spellings.emplace(FoldedName(folder.Path() + "/" + existing), existing);
    }
    const auto found = m_spellings.find(FoldedName(folder.Path() + "/" + name));
    return found == m_spellings.end() ? name : found->second;
}
