#pragma once

#include "songs/SongFacts.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// Said once when the database of the searched iPod could not be read; the
// reason follows.
constexpr const char* kLibraryUnreadable = "iPod のライブラリを読めません。曲はファイルのタグだけで表示します";

// One song of the iPod's database: its file's path relative to the iPod's
// root as the database gives it ("iPod_Control/Music/F12/ABCD.mp3"), and
// what the database tells of it: the texts the iPod shows, rating, play
// count, dates and the playlists holding it (nothing else of the record is
// set).
struct LibrarySong {
    std::string path;
    SongFacts facts;
};

// One playlist of the iPod's database: its name and its entries in order,
// each a song of IPodLibrary::songs by its index.
struct LibraryPlaylist {
    std::string name;
    std::vector<uint32_t> songs;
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
    // One per file: entries whose paths differ only in letter case name one
    // file on FAT and are one song, the later one's facts kept.
    std::vector<LibrarySong> songs;
    // Index into songs by LibraryKey of the path.
    std::unordered_map<std::string, uint32_t> keys;
    std::vector<LibraryPlaylist> playlists;

    // The song of a path relative to root, in any letter case; nullptr when
    // the database has none.
    const LibrarySong* Find(std::string_view relativePath) const;
};

// Reads the database of the iPod that folder lies on: folder itself or the
// nearest folder above it holding iPod_Control (in any letter case). Never
// fails: what cannot be read is said in problem and the record stays empty;
// a database with any fault is unreadable, never read in part. Texts are
// valid UTF-8 of at most kMaxTagTextBytes bytes; a rating is cut to 5 stars.
IPodLibrary ReadIPodLibrary(const std::string& folder);

// ReadIPodLibrary on a thread of its own, so that the database is read while
// the caller goes on (a search walks the folders meanwhile): the reading
// starts with the object; Ready tells whether it is done, Finish waits for
// it and hands the record over once. An object dropped unfinished stops the
// reading.
class LibraryReading {
public:
    explicit LibraryReading(const std::string& folder);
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
