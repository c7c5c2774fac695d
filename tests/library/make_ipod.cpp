// Makes an iPod tree with its database through libgpod, the way a real tool
// writes it, for the tests to read back. The songs' files are the caller's.
// Usage: make_ipod ROOT [compressed] < DESCRIPTION, one tab-separated line each:
//   track PATH TITLE ARTIST ALBUM GENRE ALBUMARTIST STARS PLAYCOUNT LASTPLAYED ADDED
//         [TRACKNR DISCNR YEAR COMPILATION] (numbers, 0 unknown; COMPILATION 0 or 1)
//   playlist NAME TRACK... (tracks by their number from 0, in the order given)
// PATH is relative to ROOT ("iPod_Control/Music/F00/ABCD.mp3"); times are
// seconds since 1970. With "compressed" the iPod is a nano of the 5th
// generation, which keeps the database as iTunesCDB (zlib) beside an empty
// iTunesDB; libgpod writes it once the device's hash key is there (an
// all-zero one serves, nothing checks it here).
#include <gpod/itdb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

gchar* Copy(const std::string& text)
{
    return text.empty() ? nullptr : g_strdup(text.c_str());
}

int Fail(const char* what, GError* error)
{
    std::fprintf(stderr, "make_ipod: %s: %s\n", what, error != nullptr ? error->message : "?");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool compressed = argc == 3 && std::string(argv[2]) == "compressed";
    if (argc != 2 && !compressed) {
        std::fprintf(stderr, "usage: make_ipod ROOT [compressed] < DESCRIPTION\n");
        return 2;
    }
    GError* error = nullptr;
    if (compressed) {
        const std::filesystem::path device = std::filesystem::path(argv[1]) / "iPod_Control/Device";
        std::filesystem::create_directories(device);
        std::ofstream(device / "SysInfo") << "ModelNumStr: MC027\nFirewireGuid: 0x000A2700123456AB\n";
        // "HASHv0", the device's id padded to 20 bytes, 12 random and 16 IV bytes.
        std::string hashInfo = "HASHv0";
        hashInfo += std::string("\x00\x0A\x27\x00\x12\x34\x56\xAB", 8) + std::string(12 + 12 + 16, '\0');
        std::ofstream(device / "HashInfo", std::ios::binary) << hashInfo;
        // libgpod reports its SQLite work on stdout.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return Fail("freopen", nullptr);
    }
    // An iPod Video (5th generation) keeps a plain iTunesDB.
    if (!itdb_init_ipod(argv[1], compressed ? "MC027" : "MA147", "IPOD", &error))
        return Fail("itdb_init_ipod", error);
    Itdb_iTunesDB* db = itdb_parse(argv[1], &error);
    if (db == nullptr)
        return Fail("itdb_parse", error);
    Itdb_Playlist* master = itdb_playlist_mpl(db);
    std::vector<Itdb_Track*> tracks;
    for (std::string line; std::getline(std::cin, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "track" && (f.size() == 11 || f.size() == 15)) {
            Itdb_Track* track = itdb_track_new();
            std::string ipodPath = ":" + f[1];
            for (char& ch : ipodPath)
                ch = ch == '/' ? ':' : ch;
            track->ipod_path = g_strdup(ipodPath.c_str());
            track->title = Copy(f[2]);
            track->artist = Copy(f[3]);
            track->album = Copy(f[4]);
            track->genre = Copy(f[5]);
            track->albumartist = Copy(f[6]);
            track->rating = static_cast<guint32>(std::atoi(f[7].c_str())) * ITDB_RATING_STEP;
            track->playcount = static_cast<guint32>(std::atoi(f[8].c_str()));
            track->time_played = static_cast<time_t>(std::atoll(f[9].c_str()));
            track->time_added = static_cast<time_t>(std::atoll(f[10].c_str()));
            if (f.size() == 15) {
                track->track_nr = std::atoi(f[11].c_str());
                track->cd_nr = std::atoi(f[12].c_str());
                track->year = std::atoi(f[13].c_str());
                track->compilation = static_cast<guint8>(std::atoi(f[14].c_str()));
            }
            track->filetype = g_strdup("MPEG audio file");
            track->mediatype = ITDB_MEDIATYPE_AUDIO;
            track->transferred = TRUE;
            itdb_track_add(db, track, -1);
            itdb_playlist_add_track(master, track, -1);
            tracks.push_back(track);
        } else if (f[0] == "playlist" && f.size() >= 2) {
            Itdb_Playlist* playlist = itdb_playlist_new(f[1].c_str(), FALSE);
            itdb_playlist_add(db, playlist, -1);
            for (size_t i = 2; i < f.size(); ++i)
                itdb_playlist_add_track(playlist, tracks.at(static_cast<size_t>(std::atoi(f[i].c_str()))), -1);
        } else if (!line.empty()) {
            std::fprintf(stderr, "make_ipod: cannot read: %s\n", line.c_str());
            return 2;
        }
    }
    if (!itdb_write(db, &error))
        return Fail("itdb_write", error);
    itdb_free(db);
    return 0;
}
