#include "library/IPodLibrary.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <gpod/itdb.h>
#include <memory>
#include <mutex>

namespace {

// The one place that speaks glib: libgpod gives its records as glib lists and
// strings.
struct DatabaseFree {
    void operator()(Itdb_iTunesDB* db) const { itdb_free(db); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

// libgpod and glib complain on stderr about a damaged database, once per
// fault; the search says once that it could not read it instead. Messages
// of other glib users (the window's event loop) still go out.
thread_local bool t_readingDatabase = false;

void QuietWhileReading(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (!t_readingDatabase)
        g_log_default_handler(domain, level, message, nullptr);
}

class ReadingDatabase {
public:
    ReadingDatabase()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
            for (const gchar* domain : {"GLib", "libgpod", static_cast<const gchar*>(nullptr)})
                g_log_set_handler(domain, levels, QuietWhileReading, nullptr);
        });
        t_readingDatabase = true;
    }
    ~ReadingDatabase() { t_readingDatabase = false; }
    ReadingDatabase(const ReadingDatabase&) = delete;
    ReadingDatabase& operator=(const ReadingDatabase&) = delete;
};

std::string Text(const gchar* text)
{
    if (text == nullptr)
        return {};
    return std::string(CutAtCharBoundary(SanitizeUtf8(text), kMaxTagTextBytes));
}

// The database's ":iPod_Control:Music:F12:ABCD.mp3" as a relative path.
std::string RelativePath(const gchar* ipodPath)
{
    std::string path = ipodPath == nullptr ? std::string() : ipodPath;
    std::ranges::replace(path, ':', '/');
    const size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

// The nearest of folder and the folders above it that holds iPod_Control.
std::string FindIPodRoot(const std::string& folder)
{
    std::error_code error;
    std::string path = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error)
        return {};
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::unique_ptr<gchar, GFree> control(itdb_get_control_dir(path.c_str()));
        if (control != nullptr)
            return path;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1)
            return {};
        path.resize(slash == 0 ? 1 : slash);
    }
}

} // namespace

std::string LibraryKey(std::string_view relativePath)
{
    std::string key;
    key.reserve(relativePath.size());
    for (const char ch : relativePath) {
        if (ch == '/' && (key.empty() || key.back() == '/'))
            continue;
        key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return key;
}

IPodLibrary ReadIPodLibrary(const std::string& folder)
{
    IPodLibrary library;
    library.root = FindIPodRoot(folder);
    if (library.root.empty())
        return library;
    GError* error = nullptr;
    std::unique_ptr<Itdb_iTunesDB, DatabaseFree> db;
    {
        const ReadingDatabase quiet;
        db.reset(itdb_parse(library.root.c_str(), &error));
    }
    // A database read with a fault is not trusted in part: the songs keep
    // what their files say.
    if (db == nullptr || error != nullptr) {
        library.problem = error != nullptr && error->message != nullptr ? Text(error->message)
                                                                         : std::string("データベースを読み込めません");
        if (error != nullptr)
            g_error_free(error);
        return library;
    }

    for (GList* item = db->tracks; item != nullptr; item = item->next) {
        const auto* track = static_cast<const Itdb_Track*>(item->data);
        const std::string path = RelativePath(track->ipod_path);
        if (path.empty())
            continue;
        SongFacts facts;
        facts.title = Text(track->title);
        facts.artist = Text(track->artist);
        facts.album = Text(track->album);
        facts.genre = Text(track->genre);
        facts.albumArtist = Text(track->albumartist);
        facts.rating = std::min<uint32_t>(track->rating / ITDB_RATING_STEP, 5);
        facts.playCount = track->playcount;
        facts.lastPlayed = track->time_played;
        facts.dateAdded = track->time_added;
        library.songs.insert_or_assign(LibraryKey(path), std::move(facts));
    }
    for (GList* item = db->playlists; item != nullptr; item = item->next) {
        auto* list = static_cast<Itdb_Playlist*>(item->data);
        if (itdb_playlist_is_mpl(list) || itdb_playlist_is_podcasts(list))
            continue;
        LibraryPlaylist playlist{Text(list->name), {}};
        for (GList* member = list->members; member != nullptr; member = member->next) {
            const auto* track = static_cast<const Itdb_Track*>(member->data);
            std::string path = RelativePath(track->ipod_path);
            if (path.empty())
                continue;
            const auto song = library.songs.find(LibraryKey(path));
            if (song != library.songs.end() &&
                std::ranges::find(song->second.playlists, playlist.name) == song->second.playlists.end())
                song->second.playlists.push_back(playlist.name);
            playlist.paths.push_back(std::move(path));
        }
        library.playlists.push_back(std::move(playlist));
    }
    return library;
}
