#include "backup/CBackupEngine.h"

#include "backup/BackupFolders.h"
#include "backup/CopyNaming.h"
#include "backup/SafeNames.h"
#include "backup/WaitingRecords.h"
#include "platform/PosixFileLayer.h"
#include "songs/CSongInfo.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

bool IsSelected(const CSongInfo* song)
{
    return song != nullptr && song->GetMark(MARK_SELECTED) != 0;
}

// The selected songs of groups in walk order, then stably ordered by the
// folders the template puts them in, so each folder is entered once.
SongGroup TemplateOrder(const SongGroupList& groups, const CopyNaming& naming)
{
    std::vector<std::pair<std::vector<std::string>, CSongInfo*>> songs;
    for (int32_t i = 0; i < groups.GetCount(); ++i)
        if (const SongGroup* group = groups.GetAt(i))
            for (CSongInfo* song : *group)
                if (IsSelected(song))
                    songs.emplace_back(naming.TemplateFolders(*song, naming.Rules()), song);
    std::stable_sort(songs.begin(), songs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SongGroup ordered;
    ordered.reserve(songs.size());
    for (const auto& entry : songs)
        ordered.push_back(entry.second);
    return ordered;
}

// The selected song after position at in group, or nullptr.
const CSongInfo* NextSelected(const SongGroup& group, size_t at)
{
    for (size_t i = at + 1; i < group.size(); ++i)
        if (IsSelected(group[i]))
            return group[i];
    return nullptr;
}

} // namespace

struct CBackupEngine::PendingSong {
    PendingCopy copy;
    CSongInfo* song = nullptr;
    BackupFolders::InHand at; // its folder, and the copies its song joins once named
    CopyOutcome outcome;
};

struct CBackupEngine::Pass {
    Pass(IFileLayer& files, BackupTarget& into, const BackupRequest& request, BackupTally& tally)
        : target(into), naming(files, request, into.folder.WindowsNames() ? NameRules::Windows : NameRules::Posix),
          records(into.catalogue), folders(files, into, request, naming, tally, records)
    {
    }

    BackupTarget& target;
    CopyNaming naming;
    WaitingRecords records;
    BackupFolders folders;
    std::optional<PendingSong> pending;
    // The folder of the known copy looked at last, below the destination:
    // the songs of an album lie side by side.
    std::string knownPath;
    std::optional<DestFolder> knownFolder;
};

CBackupEngine::CBackupEngine() : m_ownedFiles(std::make_unique<PosixFileLayer>()), m_files(*m_ownedFiles) {}

CBackupEngine::CBackupEngine(IFileLayer& files) : m_files(files) {}

CBackupEngine::~CBackupEngine() = default;

void CBackupEngine::Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
                        const SongGroupList& groups)
{
    BackupTarget target;
    target.Open(m_files, request.destination);
    Run(abort, request, result, groups, target);
    target.Close();
}

void CBackupEngine::Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
                        const SongGroupList& groups, BackupTarget& target)
{
    m_pAbort = &abort;
    m_pRequest = &request;
    m_files.VerifyCopies(request.verify != 0);
    m_tally.Begin(result, request.destination, request.verify != 0);
    m_pass = std::make_unique<Pass>(m_files, target, request, m_tally);

    if (!request.pathTemplate.Empty()) {
        BackupGroup(TemplateOrder(groups, m_pass->naming));
    } else {
        const int32_t count = groups.GetCount();
        for (int32_t i = 0; i < count; ++i) {
            const SongGroup* group = groups.GetAt(i);
            if (group != nullptr && !BackupGroup(*group))
                break;
            if (abort.load() == 1 || m_tally.Ended())
                break;
        }
    }
    m_pass->folders.Finish();
    std::string problem = target.catalogue.Problem();
    if (!problem.empty() && !target.catalogue.IsOpen() && !m_tally.Ended())
        problem += "。記録なしで続けました";
    m_tally.CatalogueProblem(problem);
    m_pass.reset();
}

bool CBackupEngine::BackupGroup(const SongGroup& group)
{
    Pass& pass = *m_pass;
    const bool templated = !m_pRequest->pathTemplate.Empty();
    BackupFolders::InHand at;
    bool goesOn = true;
    for (size_t i = 0; i < group.size() && goesOn; ++i) {
        CSongInfo* song = group[i];
        // Stopped by the user, or by a destination that takes no more.
        if (m_pAbort->load() == 1 || m_tally.Ended())
            break;
        if (!IsSelected(song))
            continue;
        SongSource source = IdentifySource(m_files, m_volumes, *song);
        // The copy the catalogue knows of the song, under whatever name an
        // earlier run gave it, is its copy still.
        if (const std::optional<CopyOutcome> known = KnownCopy(*song, source)) {
            if ((goesOn = CommitPending()) && !m_tally.Ended())
                m_tally.Count(*song, *known);
            continue;
        }
        if (templated) {
            const std::vector<std::string> names = pass.naming.TemplateFolders(*song, pass.naming.Rules());
            // The copy on its way may stand in a folder about to be left.
            if (pass.folders.WouldLeave(names) && !(goesOn = CommitPending()))
                break;
            if (m_tally.Ended())
                break; // the copy before this one found the destination full or gone
            at = pass.folders.EnterTemplateFolders(names);
            if (m_tally.Ended())
                break; // so did the flush of a folder left
            if (at.folder == nullptr) {
                // Only this song fails: the next may go to other folders
                // (unless the destination takes no more).
                if ((goesOn = CommitPending()) && !m_tally.Ended())
                    m_tally.Count(*song, at.failure);
                continue;
            }
        } else if (at.folder == nullptr) {
            at = pass.folders.EnterGroup(*song);
            if (at.folder == nullptr) {
                // Every selected song of a group without a folder is a
                // failure the user must see, not a silent gap in the counts;
                // when the destination takes no more, only the first is.
                for (size_t rest = i; rest < group.size() && !m_tally.Ended(); ++rest)
                    if (IsSelected(group[rest]))
                        m_tally.Count(*group[rest], at.failure);
                return !m_tally.Ended();
            }
        }
        PendingCopy written;
        CopyOutcome outcome = CopySong(*song, std::move(source), at, written, false);
        // The next source is read while this copy goes to disk, and the copy
        // before it takes its name: each song is counted in order.
        if (!written.Empty())
            if (const CSongInfo* next = NextSelected(group, i))
                m_files.Prefetch(next->GetFilePath());
        goesOn = CommitPending() && outcome.result != CopyOutcome::Result::Abandoned;
        // The copy before this one found the destination full or gone: this
        // song counts as not tried, and its written copy goes.
        if (!goesOn || m_tally.Ended())
            break;
        if (!written.Empty())
            pass.pending = PendingSong{std::move(written), song, at, std::move(outcome)};
        else
            Done(*song, outcome, *at.copies);
    }
    if (goesOn)
        goesOn = CommitPending();
    // Template folders are left as the songs move on, and at the run's end.
    if (!templated)
        pass.folders.LeaveGroup();
    return goesOn && !m_tally.Ended();
}

void CBackupEngine::Done(CSongInfo& song, const CopyOutcome& outcome, std::vector<CSongInfo*>& copies)
{
    m_tally.Count(song, outcome);
    if (outcome.result != CopyOutcome::Result::Copied)
        return;
    if (outcome.source.known && m_files.RecordsCopies())
        m_pass->records.Made(song, RecordOf(outcome.source, outcome.copyPath, outcome.made,
                                            !m_pass->target.folder.WindowsNames()));
    copies.push_back(&song);
}

bool CBackupEngine::CommitPending()
{
    Pass& pass = *m_pass;
    if (!pass.pending)
        return true;
    PendingSong pending = std::move(*pass.pending);
    pass.pending.reset();
    CopyOutcome outcome = std::move(pending.outcome);
    const std::string name = pending.copy.name;
    const FileResult named = m_files.CommitCopy(pending.copy);
    if (named.outcome == FileOutcome::AlreadyExists || named.outcome == FileOutcome::InvalidName) {
        // The name was taken since it was looked at, or the file system
        // refused it: the song goes again, as if the copy had met that at
        // once, and takes its name before the next song.
        pass.naming.Release(outcome.claim);
        PendingCopy none;
        if (named.outcome == FileOutcome::InvalidName)
            outcome = CopySong(*pending.song, std::move(outcome.source), pending.at, none, true, name, named);
        else
            outcome = CopySong(*pending.song, std::move(outcome.source), pending.at, none, true);
    } else if (named.outcome == FileOutcome::Abandoned) {
        return false;
    } else if (!named.Ok()) {
        outcome = CopyOutcome::Failure(named.reason, {}, named.outcome);
    } else {
        outcome.made = pending.copy.facts; // as named
    }
    if (outcome.result == CopyOutcome::Result::Abandoned)
        return false;
    Done(*pending.song, outcome, *pending.at.copies);
    return true;
}

CopyOutcome CBackupEngine::CopySong(CSongInfo& song, SongSource source, const BackupFolders::InHand& at,
                                    PendingCopy& pending, bool nameNow, const std::string& refusedName,
                                    const FileResult& refusal)
{
    Pass& pass = *m_pass;
    const DestFolder& folder = *at.folder;
    CopyOutcome outcome;
    outcome.source = std::move(source);
    const bool windows = folder.WindowsNames();
    const std::string stem = pass.naming.TagStem(song, windows ? NameRules::Windows : NameRules::Posix);
    const bool fromTags = !stem.empty();
    // A name from tags that can never be a name goes cleaned at once.
    const bool cleanFirst = fromTags && IsInvalidName(stem) && !windows;
    const std::string first = pass.naming.FirstName(song, stem, windows);
    // The names in turn, each tried only while the drive refuses those
    // before it. A name from tags that the file system refuses, or that can
    // never be a name, gets a second try cleaned (a Windows name was clean
    // already); when that is refused too, the fallback names follow. Each
    // meets the same existence test and numbering as the first.
    std::vector<std::string> names;
    if (!cleanFirst)
        names.push_back(first);
    std::string path;
    if (fromTags && !windows && pass.naming.MakeSafeTitlePath(song, folder.Path(), path))
        names.push_back(path.substr(folder.Path().size() + 1));
    const size_t fallbacks = names.size();
    std::ranges::copy(pass.naming.FallbackNames(song, windows), std::back_inserter(names));
    NameTry tried;
    tried.result = refusal;
    bool fallback = false;
    std::vector<std::string> refused{refusedName};
    for (size_t i = 0; i < names.size() && tried.result.outcome == FileOutcome::InvalidName; ++i) {
        // Each copy written under a refused name is bytes thrown away: no
        // name is tried twice.
        if (std::ranges::find(refused, names[i]) != refused.end())
            continue;
        refused.push_back(names[i]);
        tried = CopyAs(song, outcome.source, folder, names[i], pending, nameNow);
        fallback = i >= fallbacks;
    }

    outcome.claim = tried.claim;
    outcome.copyPath = tried.copyPath;
    outcome.repaired = tried.repair;
    outcome.outdated = tried.outdated;
    outcome.made = tried.made;
    switch (tried.result.outcome) {
    case FileOutcome::Ok:
        outcome.result = CopyOutcome::Result::Copied;
        outcome.renamed = fallback || at.renamed;
        if (outcome.renamed)
            outcome.wanted = at.wanted + "/" + names.front();
        break;
    case FileOutcome::AlreadyExists:
        outcome.result = CopyOutcome::Result::Present;
        break;
    case FileOutcome::Abandoned:
        outcome.result = CopyOutcome::Result::Abandoned;
        break;
    case FileOutcome::DestinationFull:
    case FileOutcome::DestinationGone:
        outcome.ending = tried.result.outcome;
        [[fallthrough]];
    case FileOutcome::InvalidName:
    case FileOutcome::Other:
        outcome.result = CopyOutcome::Result::Failed;
        outcome.reason = tried.result.reason;
        if (outcome.reason.empty())
            outcome.reason = "ファイル名に使えない文字があります";
        break;
    }
    return outcome;
}

CBackupEngine::NameTry CBackupEngine::CopyAs(const CSongInfo& song, SongSource& source, const DestFolder& folder,
                                             const std::string& name, PendingCopy& pending, bool nameNow)
{
    Pass& pass = *m_pass;
    const bool windows = folder.WindowsNames();
    for (int n = 1;; ++n) {
        std::string candidate = n == 1 ? name : NumberedName(name, n, windows);
        NameTry tried;
        tried.claim = pass.naming.Claim(folder, candidate);
        if (tried.claim.empty())
            continue;
        // The name as a file already spells it, which is the one Windows
        // would find under this name.
        if (windows)
            candidate = pass.naming.SpellingIn(folder, candidate);
        tried.copyPath = pass.naming.CopyPath(folder, candidate);
        // Looked at again when the name changed between the look and the copy.
        for (int look = 0; look < 2; ++look) {
            const Verdict verdict = Judge(folder, candidate, tried.copyPath, source);
            if (verdict.changed)
                m_tally.Changed(song, folder.Path() + "/" + candidate);
            if (verdict.action == Verdict::Action::Present) {
                if (verdict.record)
                    pass.records.Present(*verdict.record);
                tried.outdated = verdict.outdated;
                tried.result = {FileOutcome::AlreadyExists, ""};
                return tried;
            }
            if (verdict.action == Verdict::Action::Fail) {
                tried.result = {verdict.failure, verdict.reason};
                return tried;
            }
            if (verdict.action == Verdict::Action::Pass)
                break;
            tried.repair = verdict.repair;
            if (nameNow) {
                tried.result = m_files.CopyFile(source.path, folder, candidate, verdict.replaces, &tried.made);
            } else {
                tried.result = m_files.WriteCopy(source.path, folder, candidate, verdict.replaces, pending);
                tried.made = pending.facts;
            }
            if (tried.result.outcome == FileOutcome::InvalidName) {
                // Refused: no name of this run, so another song may try it.
                pass.naming.Release(tried.claim);
                tried.claim.clear();
            }
            if (tried.result.outcome != FileOutcome::AlreadyExists)
                return tried;
        }
        // Another song stands here; it may be the very copy of a later song
        // of this run, so the name stays free for that one.
        pass.naming.Release(tried.claim);
    }
}

PolicyOptions CBackupEngine::Options(const DestFolder& folder, const SongSource& source) const
{
    PolicyOptions options;
    options.overwrite = m_pRequest->overwrite != 0;
    options.verify = m_pRequest->verify != 0;
    options.recording = source.known && m_files.RecordsCopies() && m_pass->target.catalogue.IsOpen();
    options.keepsIdentity = !folder.WindowsNames();
    return options;
}

Verdict CBackupEngine::Judge(const DestFolder& folder, const std::string& name, const std::string& copyPath,
                             SongSource& source, std::optional<CopyRecord> record)
{
    Pass& pass = *m_pass;
    NameInHand hand{folder.Path() + "/" + name, copyPath, {}, std::move(record)};
    if (const FileResult looked = m_files.Look(folder, name, hand.entry); !looked.Ok()) {
        Verdict failed;
        failed.action = Verdict::Action::Fail;
        failed.reason = looked.reason;
        failed.failure = looked.outcome;
        return failed;
    }
    if (!hand.record && source.known && hand.entry.exists && hand.entry.regular)
        hand.record = pass.target.catalogue.Find(copyPath);
    FileEvidence evidence(m_files, folder, name, source.path, source.sums);
    return JudgeName(hand, source, Options(folder, source), evidence);
}

std::optional<CopyOutcome> CBackupEngine::KnownCopy(const CSongInfo& song, SongSource& source)
{
    Pass& pass = *m_pass;
    if (m_pRequest->overwrite != 0 || !source.known || !pass.target.opened.Ok() || !pass.target.catalogue.IsOpen())
        return std::nullopt;
    for (CopyRecord& record : pass.target.catalogue.OfSource(source.id.volume, source.id.path, source.track)) {
        const size_t slash = record.copy.rfind('/');
        const std::string folderPath = slash == std::string::npos ? std::string() : record.copy.substr(0, slash);
        const DestFolder* folder = &pass.target.folder;
        if (!folderPath.empty()) {
            if (pass.knownPath != folderPath || !pass.knownFolder) {
                pass.knownPath = folderPath;
                pass.knownFolder = FindFolder(folderPath);
            }
            if (!pass.knownFolder)
                continue;
            folder = &*pass.knownFolder;
        }
        const std::string name = record.copy.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string copyPath = record.copy;
        const Verdict verdict = Judge(*folder, name, copyPath, source, std::move(record));
        if (verdict.changed)
            m_tally.Changed(song, folder->Path() + "/" + name);
        if (verdict.action == Verdict::Action::Fail) {
            CopyOutcome failed = CopyOutcome::Failure(verdict.reason, {}, verdict.failure);
            failed.source = source;
            return failed;
        }
        if (verdict.action != Verdict::Action::Present)
            continue; // missing, changed or damaged: the names decide
        if (verdict.record)
            pass.records.Present(*verdict.record);
        CopyOutcome present;
        present.result = CopyOutcome::Result::Present;
        present.copyPath = copyPath;
        present.outdated = verdict.outdated;
        present.source = source;
        return present;
    }
    return std::nullopt;
}

std::optional<DestFolder> CBackupEngine::FindFolder(const std::string& path)
{
    // Down the folders as they are, making none and following no link.
    std::optional<DestFolder> at;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        DestFolder next;
        if (name.empty() || !m_files.FindSubfolder(at ? *at : m_pass->target.folder, name, next).Ok())
            return std::nullopt;
        at = std::move(next);
        if (slash == std::string::npos)
            return at;
        start = slash + 1;
    }
}
