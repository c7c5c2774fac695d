#include "backup/CopyPreview.h"

#include "backup/CopyNaming.h"
#include "songs/CSongInfo.h"
#include "songs/SongGrouping.h"

#include <vector>

namespace {

// A folder's name as the run opens it first: made Windows' way up front,
// else cleaned only when it can never be a name.
std::string FolderName(const std::string& key, NameRules rules)
{
    if (rules == NameRules::Windows)
        return WindowsName(key);
    return IsInvalidName(key) ? CleanName(CutName(key, 0, false)) : key;
}

} // namespace

const CSongInfo* FirstSongToCopy(const SongGroupList& groups)
{
    for (int32_t i = 0; i < groups.GetCount(); ++i)
        if (const SongGroup* group = groups.GetAt(i))
            for (const CSongInfo* song : *group)
                if (song != nullptr && song->GetMark(MARK_SELECTED) != 0)
                    return song;
    return nullptr;
}

std::string FirstCopyPath(const BackupRequest& request, const CSongInfo& song, NameRules rules)
{
    const CopyNaming naming(request, rules);
    const bool windows = rules == NameRules::Windows;
    std::vector<std::string> folders;
    if (!request.pathTemplate.Empty())
        folders = naming.TemplateFolders(song, rules);
    else if (request.sameFolder != 1)
        folders = {naming.GroupFolderName(song, rules)};

    std::string path;
    for (const std::string& folder : folders)
        path += FolderName(folder, rules) + "/";
    const std::string stem = naming.TagStem(song, rules);
    // As the run does: a name from tags that can never be a name goes
    // cleaned at once.
    std::string cleaned;
    if (!windows && !stem.empty() && IsInvalidName(stem) && naming.MakeSafeTitlePath(song, "", cleaned))
        return path + cleaned.substr(1);
    return path + naming.FirstName(song, stem, windows);
}
