#pragma once

#include "songs/CSongInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Receives each song the folder scan appends, on the scanning thread, before
// the scan goes on. The window plugs its progress dialog in here.
class ISongFoundListener {
public:
    virtual ~ISongFoundListener() = default;
    virtual void OnSongFound(CSongInfo* song) = 0;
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
    // Always gives 1.
    int32_t Search(const std::string& root, ISongFoundListener* notifyWnd);
    // Leaves the folder at path, and everything below it, out of the
    // searches that follow (a backup's destination inside the searched
    // folder). A path that does not exist changes nothing.
    void ExcludeFolder(const std::string& path);
    // Deletes every song.
    void Clear();
    int32_t GetCount() const { return m_nCount; }
    CSongInfo* GetFirst();
    CSongInfo* GetNext();

    // Set to 1 by another thread to stop a running search before its next entry.
    std::atomic<int32_t> m_bAbort{0};

private:
    int32_t ScanFolder(const std::string& folder, const std::string& extension);
    std::unique_ptr<CSongInfo> CreateSong(const std::string& folder, const std::string& name);
    static int32_t HasExtension(const std::string& extension, const std::string& name);
    void NotifyFound(CSongInfo* song);

    int32_t m_nCount = 0;
    int32_t m_nCursor = 0;
    std::vector<std::unique_ptr<CSongInfo>> m_songs;
    std::string m_strMp3Ext = ".mp3";
    ISongFoundListener* m_pNotifyWnd = nullptr;
    // Folders walked in this search (device, inode), so link cycles end.
    std::set<std::pair<dev_t, ino_t>> m_visited;
    // Folders never walked, as (device, inode).
    std::set<std::pair<dev_t, ino_t>> m_excluded;
};
