/*
 * Creates an iPod's database by running a helper program through the shell and writing
 * tab-separated lines to its standard input. MakeDatabase sends the tracks before the playlists,
 * which refer to tracks by their position in that list. MakeSampleIPod calls it with a fixed set
 * and, once that succeeds, writes the songs' files under the same root.
 */
#include "IPodBuilder.h"

#include "Mp3Builder.h"

#include <filesystem>
#include <fstream>

#include <cstdio>
#include <sys/wait.h>

namespace ipod {

bool MakeDatabase(const std::string& root, const std::vector<Track>& tracks, const std::vector<Playlist>& playlists,
                  bool compressed)
{
    // The root goes through a shell, so it is put in single quotes. A quote inside it closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char ch : root)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    FILE* helper =
        ::popen((std::string(MERROWBY_MAKE_IPOD) + " " + quoted + (compressed ? " compressed" : "")).c_str(), "w");
    if (helper == nullptr)
        return false;
    // Fields are sent unescaped, so no text may contain a tab or a line break.
    for (const Track& t : tracks)
        std::fprintf(helper, "track\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%lld\t%lld\t%d\t%d\t%d\t%d\n", t.path.c_str(),
                     t.title.c_str(), t.artist.c_str(), t.album.c_str(), t.genre.c_str(), t.albumArtist.c_str(),
                     t.stars, t.playCount, static_cast<long long>(t.lastPlayed), static_cast<long long>(t.added),
                     t.trackNumber, t.disc, t.year, t.compilation ? 1 : 0);
    for (const Playlist& p : playlists) {
        std::fprintf(helper, "playlist\t%s", p.name.c_str());
        for (const int track : p.tracks)
            std::fprintf(helper, "\t%d", track);
        std::fprintf(helper, "\n");
    }
    // Closing the pipe ends the helper's input and waits for it to exit, so its success is known
    // only here.
    const int status = ::pclose(helper);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeSampleIPod(const std::string& root, bool compressed)
{
    const std::vector<Track> tracks = {
        {"iPod_Control/Music/F00/AAAA.mp3", "データベースの曲名", "宇多田ヒカル", "", "", "", 3, 7, kPlayed, kAdded},
        {"iPod_Control/Music/F01/DMFI.mp3", "誰も知らない", "中島みゆき", "短篇集", "J-Pop", "中島みゆき", 5, 12, kPlayed,
         kAdded},
        {"iPod_Control/Music/F02/ZCVO.mp3", "大文字", "", "", "", "", 1, 0, 0, kAdded},
        {"iPod_Control/Music/F03/GONE.mp3", "消えた曲", "", "", "", "", 0, 0, 0, kAdded},
    };
    const std::vector<Playlist> playlists = {{"お気に入り", {1, 0, 3}}, {"ドライブ", {2, 1}}};
    if (!MakeDatabase(root, tracks, playlists, compressed))
        return false;
    // The third name differs in case from its database path, and the fourth track gets no file at
    // all.
    const std::pair<const char*, std::string> files[] = {
        {"iPod_Control/Music/F00/AAAA.mp3", mp3::Song("タグの曲名", "", "タグのアルバム", "Rock")},
        {"iPod_Control/Music/F01/DMFI.mp3", mp3::Frames(8)},
        {"iPod_Control/Music/F02/zcvo.MP3", mp3::Frames(8)},
    };
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = std::filesystem::path(root) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        if (!out)
            return false;
    }
    return true;
}

} // namespace ipod
