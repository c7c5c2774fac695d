#include "backup/CopyNaming.h"

#include "songs/CSongInfo.h"
#include "songs/SongFormat.h"

#include <cctype>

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

} // namespace

CopyNaming::CopyNaming(IFileLayer& files, const BackupRequest& request, NameRules rules)
    : m_files(&files), m_request(request), m_category(static_cast<SongCategory>(request.category)), m_rules(rules)
{
}

CopyNaming::CopyNaming(const BackupRequest& request, NameRules rules)
    : m_files(nullptr), m_request(request), m_category(static_cast<SongCategory>(request.category)), m_rules(rules)
{
}

std::string CopyNaming::TagStem(const CSongInfo& song, NameRules rules) const
{
    if (!m_request.pathTemplate.Empty())
        return m_request.pathTemplate.Expand(song, rules).back();
    if (m_request.nameByTitle != 1)
        return "";
    return VisibleName(song.GetTitle());
}

std::string CopyNaming::FirstName(const CSongInfo& song, const std::string& stem, bool windows) const
{
    if (windows)
        return WindowsFileName(song, stem);
    return stem.empty() ? song.GetFileName() : TitleFileName(song, stem);
}

std::vector<std::string> CopyNaming::FallbackNames(const CSongInfo& song, bool windows) const
{
    const std::string own = song.GetFileName();
    const std::string_view extension = SongExtension(own);
    const std::string_view stem = std::string_view(own).substr(0, own.size() - extension.size());
    const std::string ascii = AsciiName(stem, extension.size()) + std::string(extension);
    std::vector<std::string> names;
    if (windows)
        names = {WindowsName(own), WindowsName(ascii)};
    else if (IsInvalidName(own))
        names = {ascii};
    else
        names = {own, ascii};
    return names;
}

std::string CopyNaming::GroupFolderName(const CSongInfo& song, NameRules rules) const
{
    // Cut to the name limit before the first try, so a long key keeps
    // characters only a refusing file system would have cleaned.
    const std::string key = GetGroupKey(song, m_category);
    const std::string_view cut = CutName(key, 0, rules == NameRules::Windows);
    return VisibleName(cut);
}

std::vector<std::string> CopyNaming::TemplateFolders(const CSongInfo& song, NameRules rules) const
{
    std::vector<std::string> folders = m_request.pathTemplate.Expand(song, rules);
    folders.pop_back(); // the file name's stem
    return folders;
}

std::string CopyNaming::CopyPath(const DestFolder& folder, const std::string& name) const
{
    const std::string& destination = m_request.destination;
    if (folder.Path().size() <= destination.size())
        return name;
    return folder.Path().substr(destination.size() + 1) + "/" + name;
}

int32_t CopyNaming::MakeSafeFolderPath(const std::string& basePath, const std::string& folderName,
                                       std::string& path) const
{
    path = basePath + "/" + CleanName(CutName(folderName, 0, false));
    return 1;
}

int32_t CopyNaming::MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path) const
{
    const std::string stem = TagStem(song, NameRules::Posix);
    if (stem.empty())
        return 0;
    const std::string extension = CopyExtension(song.GetFileName());
    path = folderPath + "/" + CleanName(CutName(stem, extension.size(), false)) + extension;
    return 1;
}

std::string CopyNaming::Claim(const DestFolder& folder, const std::string& name)
{
    std::string claim = Folded(folder.Path() + "/" + name, folder.WindowsNames());
    return m_claimedPaths.insert(claim).second ? claim : std::string();
}

void CopyNaming::Release(const std::string& claim)
{
    m_claimedPaths.erase(claim);
}

std::string CopyNaming::SpellingIn(const DestFolder& folder, const std::string& name)
{
    // Each folder that stood before the run is read once; names made since
    // are in the claims and the spellings already.
    if (m_files != nullptr && !folder.Created() && m_listedFolders.insert(folder.Path()).second) {
        std::vector<std::string> names;
        if (m_files->ListNames(folder, names).Ok())
            for (const std::string& existing : names)
                m_spellings.emplace(FoldedName(folder.Path() + "/" + existing), existing);
    }
    const auto found = m_spellings.find(FoldedName(folder.Path() + "/" + name));
    return found == m_spellings.end() ? name : found->second;
}

std::string CopyNaming::FolderSpelling(const DestFolder& parent, const std::string& key)
{
    const std::string spelling = SpellingIn(parent, WindowsName(key));
    m_spellings.emplace(FoldedName(parent.Path() + "/" + spelling), spelling);
    return spelling;
}
