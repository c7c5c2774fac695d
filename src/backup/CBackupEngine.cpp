#include "backup/CBackupEngine.h"

#include "backup/SafeNames.h"
#include "platform/PosixFileLayer.h"
#include "songs/CSongInfo.h"

#include <cctype>
#include <climits>

namespace {

constexpr char kExtension[] = ".mp3";
// A title is cut so that title + ".mp3" fits the 255-byte name limit.
constexpr size_t kTitleBytes = NAME_MAX - (sizeof kExtension - 1);

std::string FoldCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TitleFileName(std::string_view title)
{
    return std::string(CutAtCharBoundary(title, kTitleBytes)) + kExtension;
}

} // namespace

CBackupEngine::CBackupEngine() : m_ownedFiles(std::make_unique<PosixFileLayer>()), m_files(*m_ownedFiles) {}

CBackupEngine::CBackupEngine(IFileLayer& files) : m_files(files) {}

CBackupEngine::~CBackupEngine() = default;

int32_t CBackupEngine::Run(std::atomic<int32_t>& abort, const BackupRequest& request, BackupResult& result,
                           const SongGroupList& groups)
{
    m_pAbort = &abort;
    m_pRequest = &request;
    m_pResult = &result;
    m_pGroups = &groups;
    m_category = static_cast<SongCategory>(request.category);
    m_claimedPaths.clear();

    result.processed = 0;
    result.copied = 0;
    result.present = 0;
    result.copiedSize = 0;
    result.failed = 0;
    result.failures.clear();
    result.failureReasons.clear();

    const int32_t count = groups.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        if (const SongGroup* group = groups.GetAt(i))
            BackupGroup(*group);
        if (abort.load() == 1)
            break;
    }
    return 1;
}

int32_t CBackupEngine::BackupGroup(const SongGroup& group)
{
    bool folderReady = false;
    std::string folder;
    for (CSongInfo* song : group) {
        if (m_pAbort->load() == 1)
            return 0;
        if (song == nullptr || song->GetMark(MARK_SELECTED) == 0)
            continue;
        if (!folderReady) {
            if (!PrepareFolder(*song, folder)) {
                // Every selected song of a group without a folder is a
                // failure the user must see, not a silent gap in the counts.
                for (CSongInfo* rest : group)
                    if (rest != nullptr && rest->GetMark(MARK_SELECTED) != 0)
                        Count(*rest, 0, 0);
                return 0;
            }
            folderReady = true;
        }
        int32_t present = 0;
        const int32_t copied = CopySong(*song, folder, present);
        Count(*song, copied, present);
    }
    return 1;
}

void CBackupEngine::Count(CSongInfo& song, int32_t copied, int32_t present)
{
    BackupResult& result = *m_pResult;
    if (copied) {
        ++result.copied;
        result.copiedSize += song.GetFileSize();
    } else if (present) {
        ++result.present;
    } else {
        ++result.failed;
        result.failures.push_back(&song);
        result.failureReasons.push_back("");
    }
    // Last, so that a reader of processed finds the counts it stands for.
    result.processed.fetch_add(1);
}

int32_t CBackupEngine::PrepareFolder(const CSongInfo& song, std::string& folder)
{
    if (m_pRequest->sameFolder == 1) {
        folder = m_pRequest->destination;
        return 1;
    }
    const std::string key = GetGroupKey(song, m_category);
    FileOutcome outcome = FileOutcome::InvalidName;
    if (!IsInvalidName(key)) {
        folder = m_pRequest->destination + "/" + key;
        outcome = m_files.CreateFolder(folder);
    }
    if (outcome == FileOutcome::InvalidName) {
        MakeSafeFolderPath(m_pRequest->destination, key, folder);
        outcome = m_files.CreateFolder(folder);
    }
    return outcome == FileOutcome::Ok || outcome == FileOutcome::AlreadyExists ? 1 : 0;
}

int32_t CBackupEngine::CopySong(CSongInfo& song, const std::string& folder, int32_t& present)
{
    present = 0;
    const std::string title = song.GetTitle();
    const bool byTitle = m_pRequest->nameByTitle == 1 && !title.empty();
    const bool cleanFirst = byTitle && IsInvalidName(title);
    FileOutcome outcome = FileOutcome::InvalidName;
    if (!cleanFirst)
        outcome = CopyAs(song, folder, byTitle ? TitleFileName(title) : song.GetFileName(), present);
    // A title the file system refuses, or that can never be a name, gets a
    // second try cleaned, with the same existence test as the first.
    if (outcome == FileOutcome::InvalidName && byTitle) {
        std::string path;
        MakeSafeTitlePath(song, folder, path);
        outcome = CopyAs(song, folder, path.substr(folder.size() + 1), present);
    }
    return outcome == FileOutcome::Ok ? 1 : 0;
}

FileOutcome CBackupEngine::CopyAs(CSongInfo& song, const std::string& folder, const std::string& name,
                                  int32_t& present)
{
    const std::string destination = ClaimPath(folder, name);
    const bool overwrite = m_pRequest->overwrite != 0;
    if (!overwrite && m_files.EntryExists(destination)) {
        present = 1;
        return FileOutcome::AlreadyExists;
    }
    const FileOutcome outcome = m_files.CopyFile(song.GetFilePath(), destination, !overwrite);
    // Taken between the test and the copy: there all the same.
    if (outcome == FileOutcome::AlreadyExists)
        present = 1;
    return outcome;
}

std::string CBackupEngine::ClaimPath(const std::string& folder, const std::string& name)
{
    std::string path = folder + "/" + name;
    for (int n = 2; !m_claimedPaths.insert(FoldCase(path)).second; ++n)
        path = folder + "/" + NumberedName(name, n);
    return path;
}

int32_t CBackupEngine::MakeSafeFolderPath(const std::string& basePath, const std::string& folderName, std::string& path)
{
    path = basePath + "/" + CleanName(CutAtCharBoundary(folderName, NAME_MAX));
    return 1;
}

int32_t CBackupEngine::MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path)
{
    const std::string title = song.GetTitle();
    if (title.empty())
        return 0;
    path = folderPath + "/" + CleanName(CutAtCharBoundary(title, kTitleBytes)) + kExtension;
    return 1;
}

int BackupThreadProc(BackupThreadArgs* args)
{
    args->engine->Run(*args->abort, *args->request, *args->result, *args->groups);
    delete args;
    return 0;
}
