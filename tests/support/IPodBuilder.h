#pragma once

// Makes an iPod's database through libgpod (the make_ipod helper), as a real
// tool writes it. The songs' files are the test's.

#include <cstdint>
#include <string>
#include <vector>

namespace ipod {

struct Track {
    std::string path; // from the root: "iPod_Control/Music/F00/ABCD.mp3"
    std::string title, artist, album, genre, albumArtist;
    int stars = 0;
    int playCount = 0;
    int64_t lastPlayed = 0; // seconds since 1970
    int64_t added = 0;
    int trackNumber = 0; // 0 unknown, as are disc and year
    int disc = 0;
    int year = 0;
    bool compilation = false;
};

struct Playlist {
    std::string name;
    std::vector<int> tracks; // numbers of the tracks, from 0
};

// Makes iPod_Control under root and writes the database, compressed as
// iTunesCDB if asked; false, having said why on stderr, when the helper
// failed.
bool MakeDatabase(const std::string& root, const std::vector<Track>& tracks, const std::vector<Playlist>& playlists,
                  bool compressed = false);

// The iPod the tests share, under root: four songs in the database, 3 stars
// and 7 plays on a tagged one (F00/AAAA.mp3, its tag without an artist), 5
// stars and 12 plays on an untagged one (F01/DMFI.mp3), one whose file is
// named in other letter case (F02/zcvo.MP3), and one whose file is gone
// (F03/GONE.mp3); playlists お気に入り (DMFI, AAAA, GONE) and ドライブ
// (ZCVO, DMFI). Last played kPlayed, added kAdded.
constexpr int64_t kPlayed = 1700000000;
constexpr int64_t kAdded = 1600000000;
bool MakeSampleIPod(const std::string& root, bool compressed = false);

} // namespace ipod
