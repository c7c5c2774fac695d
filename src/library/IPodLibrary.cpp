#include "library/IPodLibrary.h"

#include "platform/TextCodec.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <filesystem>
#include <gpod/itdb.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The one place that speaks glib: libgpod gives its records as glib lists and
// strings.
struct DatabaseFree {
    void operator()(Itdb_iTunesDB* db) const { itdb_free(db); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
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

namespace {

constexpr char kUnreadableDatabase[] = "データベースを読み込めません";

// What the reading process hands back: 'O' and the record, or 'E' and why
// libgpod could not read the database. Numbers little-endian; a text is its
// length (32 bits) and its bytes.
class Writer {
public:
    void Byte(char value) { m_out += value; }
    void Number(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            m_out += static_cast<char>(value >> (8 * i));
    }
    void String(const std::string& text)
    {
        Number(text.size(), 4);
        m_out += text;
    }
    const std::string& Bytes() const { return m_out; }

private:
    std::string m_out;
};

class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    bool Ok() const { return m_ok; }
    char Byte() { return Take(1).empty() ? '\0' : m_in[m_at - 1]; }
    uint64_t Number(int bytes)
    {
        const std::string_view taken = Take(static_cast<size_t>(bytes));
        uint64_t value = 0;
        for (size_t i = 0; i < taken.size(); ++i)
            value |= static_cast<uint64_t>(static_cast<uint8_t>(taken[i])) << (8 * i);
        return value;
    }
    std::string String() { return Text(std::string(Take(Number(4))).c_str()); }
    std::string Path() { return std::string(Take(Number(4))); }

private:
    std::string_view Take(uint64_t size)
    {
        if (!m_ok || size > m_in.size() - m_at) {
            m_ok = false;
            return {};
        }
        m_at += size;
        return m_in.substr(m_at - size, size);
    }

    std::string_view m_in;
    size_t m_at = 0;
    bool m_ok = true;
};

// In the reading process: libgpod's reading of the database at root.
std::string ParseDatabase(const std::string& root)
{
    Writer out;
    GError* error = nullptr;
    std::unique_ptr<Itdb_iTunesDB, DatabaseFree> db(itdb_parse(root.c_str(), &error));
    // A database read with a fault is not trusted in part.
    if (db == nullptr || error != nullptr) {
        out.Byte('E');
        out.String(error != nullptr && error->message != nullptr ? Text(error->message) : std::string());
        return out.Bytes();
    }
    out.Byte('O');
    out.Number(g_list_length(db->tracks), 4);
    for (GList* item = db->tracks; item != nullptr; item = item->next) {
        const auto* track = static_cast<const Itdb_Track*>(item->data);
        out.String(RelativePath(track->ipod_path));
        for (const gchar* text : {track->title, track->artist, track->album, track->genre, track->albumartist})
            out.String(Text(text));
        out.Number(std::min<uint32_t>(track->rating / ITDB_RATING_STEP, 5), 4);
        out.Number(track->playcount, 4);
        out.Number(static_cast<uint64_t>(track->time_played), 8);
        out.Number(static_cast<uint64_t>(track->time_added), 8);
    }
    std::vector<Itdb_Playlist*> playlists;
    for (GList* item = db->playlists; item != nullptr; item = item->next) {
        auto* list = static_cast<Itdb_Playlist*>(item->data);
        if (!itdb_playlist_is_mpl(list) && !itdb_playlist_is_podcasts(list))
            playlists.push_back(list);
    }
    out.Number(playlists.size(), 4);
    for (Itdb_Playlist* list : playlists) {
        out.String(Text(list->name));
        out.Number(g_list_length(list->members), 4);
        for (GList* member = list->members; member != nullptr; member = member->next)
            out.String(RelativePath(static_cast<const Itdb_Track*>(member->data)->ipod_path));
    }
    return out.Bytes();
}

// The record from what the reading process handed back; false when it is
// not whole.
bool Decode(std::string_view bytes, IPodLibrary& library)
{
    Reader in(bytes);
    const char kind = in.Byte();
    if (kind == 'E') {
        library.problem = in.String();
        if (library.problem.empty())
            library.problem = kUnreadableDatabase;
        return in.Ok();
    }
    if (kind != 'O')
        return false;
    for (uint64_t count = in.Number(4); in.Ok() && count > 0; --count) {
        const std::string path = in.Path();
        SongFacts facts;
        for (std::string* text : {&facts.title, &facts.artist, &facts.album, &facts.genre, &facts.albumArtist})
            *text = in.String();
        facts.rating = std::min<uint32_t>(static_cast<uint32_t>(in.Number(4)), 5);
        facts.playCount = static_cast<uint32_t>(in.Number(4));
        facts.lastPlayed = static_cast<int64_t>(in.Number(8));
        facts.dateAdded = static_cast<int64_t>(in.Number(8));
        if (!path.empty())
            library.songs.insert_or_assign(LibraryKey(path), std::move(facts));
    }
    for (uint64_t count = in.Number(4); in.Ok() && count > 0; --count) {
        LibraryPlaylist playlist{in.String(), {}};
        for (uint64_t entries = in.Number(4); in.Ok() && entries > 0; --entries) {
            std::string path = in.Path();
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
    return in.Ok();
}

// How long the reading process may take, and the most it may hand back:
// past either it is stopped and the database counts as unreadable.
constexpr auto kReadingTime = std::chrono::seconds(20);
constexpr size_t kMaxHandedBack = 512u << 20;

} // namespace

// ParseDatabase runs in a process of its own: libgpod trusts a damaged
// database's sizes and can crash on one (a stray GError it reports), and a
// crash there must not take the search with it. Its complaints on stderr go
// too: the search says once that the database could not be read.
LibraryReading::LibraryReading(const std::string& folder)
{
    m_root = FindIPodRoot(folder);
    if (m_root.empty())
        return;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    m_child = ::fork();
    if (m_child == 0) {
        ::close(pipeFds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        const std::string out = ParseDatabase(m_root);
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    m_from = pipeFds[0];
    m_deadline = std::chrono::steady_clock::now() + kReadingTime;
}

LibraryReading::~LibraryReading()
{
    Stop();
}

void LibraryReading::Stop()
{
    if (m_from >= 0)
        ::close(std::exchange(m_from, -1));
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        Reap();
    }
}

int LibraryReading::Reap()
{
    int status = 0;
    while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    return status;
}

IPodLibrary LibraryReading::Finish()
{
    IPodLibrary library;
    library.root = m_root;
    if (m_root.empty())
        return library;
    std::string handedBack;
    bool whole = false;
    while (m_from >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || handedBack.size() > kMaxHandedBack)
            break;
        pollfd wait{m_from, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::read(m_from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        handedBack.append(buffer, static_cast<size_t>(n));
    }
    bool exited = false;
    if (whole && m_child > 0) {
        ::close(std::exchange(m_from, -1));
        const int status = Reap();
        exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    Stop();
    if (!exited || !Decode(handedBack, library) || !library.problem.empty()) {
        const std::string problem = library.problem;
        library = IPodLibrary();
        library.root = m_root;
        library.problem = problem.empty() ? kUnreadableDatabase : problem;
    }
    return library;
}

IPodLibrary ReadIPodLibrary(const std::string& folder)
{
    return LibraryReading(folder).Finish();
}
