#include "backup/BackupFolders.h"

#include "backup/SafeNames.h"

BackupFolders::BackupFolders(IFileLayer& files, BackupTarget& target, const BackupRequest& request,
                             CopyNaming& naming, BackupTally& tally, WaitingRecords& records)
    : m_files(files), m_target(target), m_request(request), m_naming(naming), m_tally(tally), m_records(records)
{
}

BackupFolders::InHand BackupFolders::DestinationFailure() const
{
    InHand none;
    none.failure = CopyOutcome::Failure(m_target.opened.reason, m_request.destination);
    return none;
}

BackupFolders::InHand BackupFolders::EnterGroup(const CSongInfo& song)
{
    if (!m_target.opened.Ok())
        return DestinationFailure();
    if (m_request.sameFolder == 1)
        return {&m_target.folder, &m_destinationCopies, {}, false, m_target.folder.Path()};
    const std::string key = m_naming.GroupFolderName(song, m_naming.Rules());
    bool renamed = false;
    if (const FileResult opened = OpenFolder(m_target.folder, key, m_groupFolder, renamed); !opened.Ok()) {
        InHand none;
        none.failure = CopyOutcome::Failure(opened.reason, m_target.folder.Path() + "/" + key, opened.outcome);
        return none;
    }
    m_bGroupEntered = true;
    return {&m_groupFolder, &m_groupCopies, {}, renamed, m_target.folder.Path() + "/" + key};
}

void BackupFolders::LeaveGroup()
{
    // Durable now, a new folder's own name too: recorded as the run goes,
    // so a run killed later leaves them known.
    if (m_bGroupEntered && !m_groupCopies.empty() && Flush(m_groupFolder, m_groupCopies)
        && (!m_groupFolder.Created() || Flush(m_target.folder, m_groupCopies)))
        m_records.Keep(m_groupCopies);
    m_bGroupEntered = false;
    m_groupFolder = DestFolder();
    m_groupCopies.clear();
}

size_t BackupFolders::SharedLevels(const std::vector<std::string>& names) const
{
    size_t same = 0;
    while (same < m_chain.size() && same < names.size() && m_chain[same].key == names[same])
        ++same;
    return same;
}

bool BackupFolders::WouldLeave(const std::vector<std::string>& names) const
{
    return SharedLevels(names) < m_chain.size();
}

BackupFolders::InHand BackupFolders::EnterTemplateFolders(const std::vector<std::string>& names)
{
    if (!m_target.opened.Ok())
        return DestinationFailure();
    const size_t same = SharedLevels(names);
    LeaveFolders(same);
    for (size_t i = same; i < names.size(); ++i) {
        const DestFolder& parent = i == 0 ? m_target.folder : m_chain[i - 1].folder;
        DestFolder opened;
        bool renamed = false;
        if (const FileResult result = OpenFolder(parent, names[i], opened, renamed); !result.Ok()) {
            InHand none;
            none.failure = CopyOutcome::Failure(result.reason, parent.Path() + "/" + names[i], result.outcome);
            return none;
        }
        const bool outerRenamed = i > 0 && m_chain[i - 1].renamed;
        const std::string& outerWanted = i == 0 ? m_target.folder.Path() : m_chain[i - 1].wanted;
        m_chain.push_back({names[i], std::move(opened), {}, renamed || outerRenamed, outerWanted + "/" + names[i]});
    }
    if (m_chain.empty())
        return {&m_target.folder, &m_destinationCopies, {}, false, m_target.folder.Path()};
    TemplateFolder& inner = m_chain.back();
    return {&inner.folder, &inner.copies, {}, inner.renamed, inner.wanted};
}

void BackupFolders::Finish()
{
    LeaveFolders(0);
    // The names given in the destination (copies, and the folders this run
    // made) are on disk before the run reports them.
    if (!m_destinationCopies.empty() && Flush(m_target.folder, m_destinationCopies))
        m_records.Keep(m_destinationCopies);
    m_records.Keep({});
}

FileResult BackupFolders::OpenFolder(const DestFolder& parent, const std::string& key, DestFolder& folder,
                                     bool& renamed)
{
    renamed = false;
    std::string tried;
    FileResult opened{FileOutcome::InvalidName, ""};
    if (parent.WindowsNames()) {
        // Made Windows' way up front; keys that differ only in letter case
        // share one folder, spelt as it stands or as the first of them.
        tried = m_naming.FolderSpelling(parent, key);
        opened = m_files.OpenSubfolder(parent, tried, folder);
    } else {
        if (!IsInvalidName(key))
            opened = m_files.OpenSubfolder(parent, tried = key, folder);
        std::string path;
        if (opened.outcome == FileOutcome::InvalidName && m_naming.MakeSafeFolderPath(parent.Path(), key, path))
            opened = m_files.OpenSubfolder(parent, tried = path.substr(parent.Path().size() + 1), folder);
    }
    // A drive that refuses even the cleaned name (FAT through FUSE refuses
    // all beyond ASCII) still takes the songs; the name is tied to tried so
    // every run finds the same folder and other keys never share it.
    if (opened.outcome == FileOutcome::InvalidName) {
        const std::string ascii = parent.WindowsNames() ? WindowsName(AsciiName(tried)) : AsciiName(tried);
        if (ascii != tried && !ascii.empty()) {
            const FileResult fallback = m_files.OpenSubfolder(parent, ascii, folder);
            if (fallback.Ok())
                renamed = true;
            if (fallback.outcome != FileOutcome::InvalidName)
                opened = fallback;
        }
    }
    return opened;
}

void BackupFolders::LeaveFolders(size_t keep)
{
    while (m_chain.size() > keep) {
        TemplateFolder& level = m_chain.back();
        if (!level.copies.empty() && Flush(level.folder, level.copies) && FlushAround(m_chain.size() - 1, level.copies))
            m_records.Keep(level.copies);
        m_chain.pop_back();
    }
}

bool BackupFolders::FlushAround(size_t level, const std::vector<CSongInfo*>& copies)
{
    // A folder this run made holds its copies only once its own name, in the
    // folder around it, is on disk too, and so on outward.
    for (size_t at = level; m_chain[at].folder.Created(); --at) {
        if (!Flush(at == 0 ? m_target.folder : m_chain[at - 1].folder, copies))
            return false;
        if (at == 0)
            break;
    }
    return true;
}

bool BackupFolders::Flush(const DestFolder& folder, const std::vector<CSongInfo*>& copies)
{
    const FileResult flushed = m_files.FlushFolder(folder);
    if (flushed.Ok())
        return true;
    // Their names may not survive a power cut: not copies the user can trust.
    for (CSongInfo* song : copies) {
        m_tally.Unmake(*song, flushed.reason, folder.Path());
        m_records.Drop(*song);
    }
    if (EndsTheRun(flushed.outcome))
        m_tally.End(flushed.outcome);
    return false;
}
