#include "songs/CSongList.h"

#include "platform/PosixFileLook.h"
#include "songs/AnalysisPool.h"
#include "songs/LegacyTexts.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>

CSongList::~CSongList()
{
    Clear();
}

void CSongList::Clear()
{
    m_playlists.clear();
    for (auto& song : m_songs)
        song.reset();
    m_songs.clear();
}

CSongInfo* CSongList::GetFirst()
{
    if (m_nCount == 0 || m_songs.empty())
        return nullptr;
    m_nCursor = 0;
    return m_songs[0].get();
}

CSongInfo* CSongList::GetNext()
{
    if (m_nCount == 0 || m_nCursor >= m_nCount - 1 || static_cast<size_t>(m_nCursor) + 1 >= m_songs.size())
        return nullptr;
    ++m_nCursor;
    return m_songs[static_cast<size_t>(m_nCursor)].get();
}

int32_t CSongList::Search(const std::string& root, ISongFoundListener* notifyWnd)
{
    Clear();
    const std::string extension = m_strMp3Ext;
    m_nCursor = 0;
    m_pNotifyWnd = notifyWnd;
    m_unreadable.clear();
    // An excluded folder counts as walked already.
    m_visited = m_excluded;
    m_libraryProblem.clear();
    m_libraryRoot.clear();
    // The database is read while the folders are walked; once it is read,
    // the songs found so far and every later one are matched to it on the
    // way.
    m_searchRoot = root;
    m_libraryReading.emplace(root, &m_bAbort);
    std::optional<CAnalysisPool> pool;
    if (m_readsInFlight > 1)
        m_pPool = &pool.emplace(m_readsInFlight, !m_bAlwaysAhead);
    const int32_t result = ScanFolder(root, extension);
    if (m_pPool != nullptr) {
        // Songs analysed ahead of an abort were never reported: they go.
        KeepAnalysed(true);
        m_pPool->Cancel();
        m_pPool = nullptr;
    }
    SettleLegacyTexts();
    if (result)
        m_nCount = static_cast<int32_t>(m_songs.size());
    if (!m_libraryTaken && m_bAbort.load(std::memory_order_relaxed) == 0)
        TakeLibrary(m_libraryReading->Finish());
    m_libraryReading.reset();
    m_libraryTaken = false;
    ResolvePlaylists();
    m_visited.clear();
    return result;
}

void CSongList::ExcludeFolder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        m_excluded.emplace(st.st_dev, st.st_ino);
}

int32_t CSongList::ScanFolder(const std::string& folder, const std::string& extension)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        const int error = errno;
        // A folder left out on purpose stays unsaid even when closed to us.
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !m_visited.contains({st.st_dev, st.st_ino}))
            NoteUnreadable(folder, "フォルダを開けません", error);
        return 1;
    }
    // A folder met again through a link is not walked again, so cycles end.
    struct stat self {};
    if (::fstat(::dirfd(dir), &self) != 0 || !m_visited.emplace(self.st_dev, self.st_ino).second) {
        ::closedir(dir);
        return 1;
    }

    const size_t folderLength = folder.size();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                NoteUnreadable(folder, "フォルダを読み込めません", errno);
            break;
        }
        if (m_bAbort.load(std::memory_order_relaxed) != 0)
            break;
        const std::string name = entry->d_name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link to a folder is walked like the folder itself.
            struct stat target {};
            isFolder = ::stat((folder + "/" + name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        if (isFolder) {
            if (name != "." && name != "..")
                ScanFolder(folder + "/" + name, extension);
            continue;
        }
        if (name.size() + folderLength > PATH_MAX)
            continue;
        if (!HasExtension(extension, name) && !IsMp4FileName(name))
            continue;
        AddSong(folder, name);
    }
    ::closedir(dir);
    return 1;
}

void CSongList::NoteUnreadable(const std::string& folder, const char* what, int error)
{
    m_unreadable.push_back({folder, PosixFileLook::Reason(what, error)});
}

std::unique_ptr<CSongInfo> CSongList::CreateSong(const std::string& folder, const std::string& name)
{
    auto song = std::make_unique<CSongInfo>();
    song->SetFilePath(folder + "/" + name);
    song->Analyse();
    return song;
}

void CSongList::AddSong(const std::string& folder, const std::string& name)
{
    if (m_pPool == nullptr) {
        KeepSong(CreateSong(folder, name));
        return;
    }
    auto song = std::make_unique<CSongInfo>();
    song->SetFilePath(folder + "/" + name);
    m_pPool->Submit(std::move(song));
    KeepAnalysed(false);
}

void CSongList::KeepAnalysed(bool wait)
{
    // The look-ahead is bounded, at 64 songs a thread (some hundred KB of
    // records): past it the walk waits for the oldest song.
    const size_t lookAhead = 64 * static_cast<size_t>(m_readsInFlight);
    while (m_bAbort.load(std::memory_order_relaxed) == 0) {
        std::unique_ptr<CSongInfo> song = m_pPool->TakeOldest(wait || m_pPool->Pending() > lookAhead);
        if (song == nullptr)
            return;
        KeepSong(std::move(song));
    }
}

void CSongList::KeepSong(std::unique_ptr<CSongInfo> song)
{
    // Podcasts and the AppleDouble companions macOS leaves beside songs are
    // not songs of the collection.
    if (song->IsPodcast() || song->IsAppleDouble())
        return;
    m_songs.push_back(std::move(song));
    if (m_libraryTaken)
        MatchLibrary(*m_songs.back());
    else if (m_libraryReading->Ready())
        TakeLibrary(m_libraryReading->Finish());
    NotifyFound(m_songs.back().get());
}

int32_t CSongList::HasExtension(const std::string& extension, const std::string& name)
{
    if (name.size() < extension.size())
        return 0;
    return strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0 ? 1 : 0;
}

void CSongList::NotifyFound(CSongInfo* song)
{
    if (m_pNotifyWnd != nullptr)
        m_pNotifyWnd->OnSongFound(song);
}

void CSongList::TakeLibrary(IPodLibrary library)
{
    m_libraryTaken = true;
    m_library = std::move(library);
    m_libraryProblem = m_library.problem;
    m_libraryRoot = m_library.root;
    m_libraryPrefix.clear();
    m_libraryKey.clear();
    if (m_library.root.empty())
        return;
    std::error_code error;
    std::string searched = std::filesystem::absolute(m_searchRoot, error).lexically_normal().string();
    while (searched.size() > 1 && searched.back() == '/')
        searched.pop_back();
    if (!error && searched.starts_with(m_library.root))
        m_libraryPrefix = searched.substr(m_library.root.size());
    m_libraryKey = LibraryKey(m_libraryPrefix + "/");
    m_libraryKeyBase = m_libraryKey.size();
    m_librarySongFiles.assign(m_library.songs.size(), nullptr);
    for (const auto& song : m_songs)
        MatchLibrary(*song);
}

void CSongList::MatchLibrary(CSongInfo& song)
{
    const std::string& path = song.GetFilePath();
    if (m_library.songs.empty() || !path.starts_with(m_searchRoot))
        return;
    m_libraryKey.resize(m_libraryKeyBase);
    AppendLibraryKey(m_libraryKey, std::string_view(path).substr(m_searchRoot.size()));
    const uint32_t found = m_library.index.Lookup(m_libraryKey);
    if (found == LibraryIndex::kNone)
        return;
    m_librarySongFiles[found] = &song;
    song.TakeLibraryFacts(m_library, m_library.songs[found]);
}

void CSongList::ResolvePlaylists()
{
    m_playlists.clear();
    // Entries outside the searched folder are neither its songs nor missing.
    const std::string inside = m_libraryKey.substr(0, m_libraryKeyBase);
    // The path of each song of the database whose file is missing, made once
    // however many playlists hold it: its number in missingPaths, kOutside,
    // or kUnseen before it is first met.
    constexpr uint32_t kUnseen = UINT32_MAX;
    constexpr uint32_t kOutside = UINT32_MAX - 1;
    auto missingPaths = std::make_shared<std::vector<std::string>>();
    std::vector<uint32_t> missingOf(m_library.songs.size(), kUnseen);
    std::vector<uint32_t> missing;
    m_playlists.reserve(m_library.playlists.size());
    bool stopped = false;
    for (const LibraryPlaylist& list : m_library.playlists) {
        SongPlaylist& playlist = m_playlists.emplace_back();
        playlist.name = list.name;
        playlist.persistentId = list.persistentId;
        missing.clear();
        for (const uint32_t index : list.songs) {
            if ((stopped = m_bAbort.load(std::memory_order_relaxed) != 0))
                break;
            if (index < m_librarySongFiles.size() && m_librarySongFiles[index] != nullptr) {
                playlist.songs.push_back(m_librarySongFiles[index]);
                continue;
            }
            uint32_t& path = missingOf[index];
            if (path == kUnseen) {
                const std::string& relative = m_library.songs[index].path;
                path = LibraryKey(relative).starts_with(inside) ? static_cast<uint32_t>(missingPaths->size()) : kOutside;
                if (path != kOutside)
                    missingPaths->push_back(m_library.root + "/" + relative);
            }
            if (path != kOutside)
                missing.push_back(path);
        }
        if (stopped)
            break;
        playlist.missing = SharedTexts(missingPaths, missing);
    }
    // A playlist is whole or absent: no M3U8 file is written short.
    if (stopped)
        m_playlists.clear();
    // The database is not needed past the search.
    m_library = IPodLibrary();
    m_librarySongFiles.clear();
}

void CSongList::SettleLegacyTexts()
{
    uint64_t cp932 = 0;
    uint64_t latin1 = 0;
    for (const auto& song : m_songs) {
        cp932 += song->GetClearCp932Texts();
        latin1 += song->GetClearLatin1Texts();
    }
    const std::optional<LegacyCodePage> lean = CollectionLean(cp932, latin1);
    for (const auto& song : m_songs)
        song->SettleUndecidedTexts(lean);
}
