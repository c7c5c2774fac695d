#pragma once

#include "songs/SongFacts.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// Said once when the database of the searched iPod could not be read; the
// reason follows.
constexpr const char* kLibraryUnreadable = "iPod のライブラリを読めません。曲はファイルのタグだけで表示します";

// One playlist of the iPod's database: its name and its entries in order, each
// the file's path relative to the iPod's root as the database gives it
// ("iPod_Control/Music/F12/ABCD.mp3").
struct LibraryPlaylist {
    std::string name;
    std::vector<std::string> paths;
};

// What the iPod's own database (iPod_Control/iTunes/iTunesDB or iTunesCDB)
// tells of its songs: per file the texts the iPod shows, rating, play count,
// dates and the playlists holding it (SongFacts; nothing else of the record is
// set), and the playlists themselves, the master list and the podcasts list
// left out.
struct IPodLibrary {
    // The folder holding iPod_Control; "" when the searched folder is on no
    // iPod, and then there is nothing to read and nothing to say.
    std::string root;
    // Why the database of an iPod could not be read (missing, foreign,
    // damaged); "" when it was read or there is none to read.
    std::string problem;
    // By LibraryKey of the file's path relative to root.
    std::unordered_map<std::string, SongFacts> songs;
    std::vector<LibraryPlaylist> playlists;
};

// Reads the database of the iPod that folder lies on: folder itself or the
// nearest folder above it holding iPod_Control (in any letter case). Never
// fails: what cannot be read is said in problem and the record stays empty.
// libgpod does the reading, in a process of its own that may take 20 seconds
// and hand back 512 MiB at most: a database that crashes or hangs it, or that
// it reads with a fault, is unreadable, never read in part. Texts are valid
// UTF-8 of at most kMaxTagTextBytes bytes; a rating is cut to 5 stars.
IPodLibrary ReadIPodLibrary(const std::string& folder);

// ReadIPodLibrary in two steps, so that the database is read while the
// caller goes on (a search walks the folders meanwhile): the reading starts
// with the object; Finish waits for it, within the time left of the 20
// seconds. An object dropped unfinished stops the reading.
class LibraryReading {
public:
    explicit LibraryReading(const std::string& folder);
    ~LibraryReading();
    LibraryReading(const LibraryReading&) = delete;
    LibraryReading& operator=(const LibraryReading&) = delete;

    IPodLibrary Finish();

private:
    void Stop();
    int Reap();

    std::string m_root;
    pid_t m_child = -1;
    int m_from = -1;
    std::chrono::steady_clock::time_point m_deadline;
};

// A path relative to the iPod's root as the files are matched: FAT ignores
// letter case, so ASCII letters are folded; runs of '/' count as one.
std::string LibraryKey(std::string_view relativePath);
