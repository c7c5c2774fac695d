#pragma once

#include "library/IPodLibrary.h"
#include "songs/CSongInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class CAnalysisPool;

// How many song files a search reads at once. A USB flash disk answers many
// requests in parallel and a hard disk's elevator orders them; one at a time
// leaves both waiting on every request.
constexpr int kReadsInFlight = 16;

// Receives each song the folder scan appends, on the scanning thread, before
// the scan goes on. The window plugs its progress dialog in here.
class ISongFoundListener {
public:
    virtual ~ISongFoundListener() = default;
    virtual void OnSongFound(CSongInfo* song) = 0;
};

// A folder the search could not open or read to the end, with the reason
// ("フォルダを開けません (Permission denied)"); its songs, or those past the
// failure, are not in the list.
struct UnreadableFolder {
    std::string path;
    std::string reason;
};

// A playlist of the iPod's database with the songs the search found for it,
// in the playlist's order (a song may stand more than once), and the paths
// of its entries whose files the search did not find (each path held once
// for all playlists).
struct SongPlaylist {
    std::string name;
    std::vector<CSongInfo*> songs;
    SharedTexts missing;
    uint64_t persistentId = 0; // the iPod database's, which outlives a rename; 0 none
};

// The songs of the last search, in the order the folder scan met them; the
// list owns them.
class CSongList {
public:
    CSongList() = default;
    ~CSongList();
    CSongList(const CSongList&) = delete;
    CSongList& operator=(const CSongList&) = delete;

    // Empties the list and walks root depth first for song files (".mp3",
    // ".m4a", ".m4b", ".m4p" in any letter case), leaving podcasts out.
    // When root is on an iPod, its database is read meanwhile and, once it
    // is read, each song found so far and each later one takes what it tells
    // (CSongInfo::TakeLibraryFacts: songs reported before then have their
    // files' facts only when reported); a database that cannot be read
    // leaves the songs as their files tell them.
    // Always gives 1. The files ahead of the one being listed are analysed
    // while the walk goes on; songs are listed and reported in walk order
    // all the same. Once the walk ends, legacy texts that neither their
    // bytes nor their tag decided are read in the code page the listed
    // songs' clear legacy texts lean to.
    int32_t Search(const std::string& root, ISongFoundListener* notifyWnd);
    // How many files a search reads at once; 1 reads one at a time. Reads
    // go ahead only once they prove slow (a device, not the page cache),
    // unless always is set.
    void SetReadsInFlight(int count, bool always = false)
    {
        m_readsInFlight = count < 1 ? 1 : count;
        m_bAlwaysAhead = always;
    }
    // Leaves the folder at path, and everything below it, out of the
    // searches that follow (a backup's destination inside the searched
    // folder). A path that does not exist changes nothing.
    void ExcludeFolder(const std::string& path);
    // Deletes every song.
    void Clear();
    int32_t GetCount() const { return m_nCount; }
    // The folders the last search could not read, in walk order. A folder
    // left out on purpose (excluded, met again through a link) is not one.
    const std::vector<UnreadableFolder>& GetUnreadable() const { return m_unreadable; }
    // The playlists of the iPod's database, in its order; none without one.
    const std::vector<SongPlaylist>& GetPlaylists() const { return m_playlists; }
    // Why the last search could not read the database of the iPod it
    // searched; "" when it read it or searched no iPod.
    const std::string& GetLibraryProblem() const { return m_libraryProblem; }
    // The root of the iPod the last search searched (the folder holding
    // iPod_Control); "" when it searched no iPod.
    const std::string& GetLibraryRoot() const { return m_libraryRoot; }
    CSongInfo* GetFirst();
    CSongInfo* GetNext();

    // Set to 1 by another thread to stop a running search before its next entry.
    std::atomic<int32_t> m_bAbort{0};

private:
    int32_t ScanFolder(const std::string& folder, const std::string& extension);
    // Notes folder as unreadable: "<what> (<text of error>)".
    void NoteUnreadable(const std::string& folder, const char* what, int error);
    std::unique_ptr<CSongInfo> CreateSong(const std::string& folder, const std::string& name);
    // Takes the song file at folder/name into the search.
    void AddSong(const std::string& folder, const std::string& name);
    // Lists an analysed song unless it is a podcast or an AppleDouble file.
    void KeepSong(std::unique_ptr<CSongInfo> song);
    // Lists, in walk order, the songs analysed ahead; with wait, all of them.
    void KeepAnalysed(bool wait);
    static int32_t HasExtension(const std::string& extension, const std::string& name);
    void NotifyFound(CSongInfo* song);
    // Gives the songs found so far below the searched folder what the
    // database tells of their files; later ones get it as they are found.
    void TakeLibrary(IPodLibrary library);
    void MatchLibrary(CSongInfo& song);
    // Finds the songs of the database's playlists among those listed; none
    // when the search was stopped meanwhile.
    void ResolvePlaylists();
    // Decides the songs' undecided legacy texts by the collection's lean.
    void SettleLegacyTexts();

    int32_t m_nCount = 0;
    int32_t m_nCursor = 0;
    std::vector<std::unique_ptr<CSongInfo>> m_songs;
    std::string m_strMp3Ext = ".mp3";
    ISongFoundListener* m_pNotifyWnd = nullptr;
    int m_readsInFlight = kReadsInFlight;
    bool m_bAlwaysAhead = false;
    // The songs being analysed ahead of the walk; only while a search runs.
    CAnalysisPool* m_pPool = nullptr;
    // Folders walked in this search (device, inode), so link cycles end.
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<UnreadableFolder> m_unreadable;
    // Folders never walked, as (device, inode).
    std::set<std::pair<dev_t, ino_t>> m_excluded;
    // The database at the end of a search; the searched folder as the search
    // was given it, and as a path from the iPod's root ("/iPod_Control/Music").
    std::optional<LibraryReading> m_libraryReading;
    bool m_libraryTaken = false;
    IPodLibrary m_library;
    // The song found for each song of the database, or nullptr.
    std::vector<CSongInfo*> m_librarySongFiles;
    // The key of the searched folder (its first m_libraryKeyBase bytes),
    // then of the song being matched.
    std::string m_libraryKey;
    size_t m_libraryKeyBase = 0;
    std::string m_searchRoot;
    std::string m_libraryPrefix;
    std::vector<SongPlaylist> m_playlists;
    std::string m_libraryProblem;
    std::string m_libraryRoot;
};
