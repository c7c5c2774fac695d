#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Said once when the database of the searched iPod could not be read; the
// reason follows.
constexpr const char* kLibraryUnreadable = "iPod のライブラリを読めません。曲はファイルのタグだけで表示します";

// The most of a database text that is kept (a song's text, a playlist's
// name), as of a tag's: no name needs more, and a lying size costs no more
// memory.
constexpr uint32_t kMaxLibraryTextBytes = 64 * 1024;

// A text of the database as its bytes lie in IPodLibrary::texts, decoded
// when wanted: the files' own tags name most songs, so most are never
// needed.
struct LibraryText {
    uint32_t at = 0;
    uint32_t size = 0;
    bool utf8 = false; // else UTF-16LE
};

// One song of the iPod's database: its file's path relative to the iPod's
// root as the database gives it ("iPod_Control/Music/F12/ABCD.mp3"), the
// texts the iPod shows, its track and disc numbers and year (0 when
// unknown) and compilation mark, its rating (0 to 5 stars), play count, dates
// (seconds since 1970, 0 when unknown) and the playlists holding it, by
// their index in IPodLibrary::playlists.
struct LibrarySong {
    std::string path;
    LibraryText title, artist, album, genre, albumArtist;
    uint32_t track = 0;
    uint32_t disc = 0;
    uint32_t year = 0;
    bool compilation = false;
    uint32_t rating = 0;
    uint32_t playCount = 0;
    int64_t lastPlayed = 0;
    int64_t dateAdded = 0;
    // The database's persistent id of the song, which outlives a re-sync
    // that moves its file; 0 when it has none.
    uint64_t persistentId = 0;
    std::vector<uint32_t> playlists;
};

// One playlist of the iPod's database: its name (in
// IPodLibrary::playlistNames) and its entries in order, each a song of
// IPodLibrary::songs by its index.
struct LibraryPlaylist {
    std::string_view name;
    std::vector<uint32_t> songs;
    uint64_t persistentId = 0; // the database's own, which outlives a rename; 0 none
};

// The songs of a database by the keys of their paths (LibraryKey): one block
// of keys and one table, so that 50,000 songs cost no 50,000 allocations.
class LibraryIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // The song of key, or kNone.
    uint32_t Lookup(std::string_view key) const;
    // Gives key to the next song, numbered by how many were given before,
    // and returns kNone; or, when a song has key already, returns it.
    uint32_t Add(std::string_view key);
    uint32_t Size() const { return static_cast<uint32_t>(m_keyEnds.size()); }
    void Reserve(size_t songs);

private:
    std::string_view Key(uint32_t song) const;
    void Place(uint32_t song);

    std::string m_keys;
    std::vector<uint32_t> m_keyEnds;
    // Open addressing, never more than half full: a song's number + 1 in the
    // low half, the upper half of its key's hash in the high one; 0 for none.
    std::vector<uint64_t> m_slots;
};

// What the iPod's own database (iPod_Control/iTunes/iTunesDB or iTunesCDB)
// tells of its songs and playlists, the master list and the podcasts list
// left out.
struct IPodLibrary {
    // The folder holding iPod_Control; "" when the searched folder is on no
    // iPod, and then there is nothing to read and nothing to say.
    std::string root;
    // Why the database of an iPod could not be read (missing, foreign,
    // damaged); "" when it was read or there is none to read.
    std::string problem;
    // The bytes of the songs' texts as the database holds them.
    std::string texts;
    // One per file: entries whose paths differ only in letter case name one
    // file on FAT and are one song, the later one's facts kept.
    std::vector<LibrarySong> songs;
    // The songs by LibraryKey of their paths.
    LibraryIndex index;
    std::vector<LibraryPlaylist> playlists;
    // The playlists' names, one a playlist in their order: songs' facts
    // share them, so a name is held once however many songs it holds.
    std::shared_ptr<const std::vector<std::string>> playlistNames;

    // The song of a path relative to root, in any letter case; nullptr when
    // the database has none.
    const LibrarySong* Find(std::string_view relativePath) const;
    // A text as valid UTF-8 of at most kMaxLibraryTextBytes bytes.
    std::string Text(const LibraryText& text) const;
};

// The folder holding iPod_Control (in any letter case) at or above folder:
// the root of the iPod folder lies on; "" when it lies on none.
std::string FindIPodRoot(const std::string& folder);

// Reads the database of the iPod that folder lies on: folder itself or the
// nearest folder above it holding iPod_Control (in any letter case). Never
// fails: what cannot be read is said in problem and the record stays empty;
// a database with any fault, or past what the largest iPod holds, or more
// than the memory there is, is unreadable, never read in part. Texts are
// valid UTF-8 of at most kMaxLibraryTextBytes bytes; a rating is cut to 5
// stars.
IPodLibrary ReadIPodLibrary(const std::string& folder);

// What ends a reading early: its own stop (the reading dropped), or the
// search's abort flag, which a signal or the window's 「中断」 sets.
class LibraryStop {
public:
    LibraryStop() = default;
    LibraryStop(std::stop_token token, const std::atomic<int32_t>* abort) : m_token(std::move(token)), m_abort(abort)
    {
    }
    bool Requested() const
    {
        return m_token.stop_requested() || (m_abort != nullptr && m_abort->load(std::memory_order_relaxed) != 0);
    }

private:
    std::stop_token m_token;
    const std::atomic<int32_t>* m_abort = nullptr;
};

// ReadIPodLibrary on a thread of its own, so that the database is read while
// the caller goes on (a search walks the folders meanwhile): the reading
// starts with the object; Ready tells whether it is done, Finish waits for
// it and hands the record over once. An object dropped unfinished, or abort
// set to non-zero, stops the reading within a fraction of a second: the
// record is then empty and says nothing.
class LibraryReading {
public:
    explicit LibraryReading(const std::string& folder, const std::atomic<int32_t>* abort = nullptr);
    LibraryReading(const LibraryReading&) = delete;
    LibraryReading& operator=(const LibraryReading&) = delete;

    bool Ready() const { return m_ready.load(std::memory_order_acquire); }
    IPodLibrary Finish();

private:
    IPodLibrary m_library;
    std::atomic<bool> m_ready = false;
    std::jthread m_reading;
};

// A path relative to the iPod's root as the files are matched: FAT ignores
// letter case, so ASCII letters are folded; runs of '/' count as one.
std::string LibraryKey(std::string_view relativePath);
// LibraryKey of path appended to key, a key's beginning.
void AppendLibraryKey(std::string& key, std::string_view path);
