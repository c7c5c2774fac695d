#include "library/IPodLibrary.h"

#include "library/ITunesDb.h"
#include "platform/PosixFileLook.h"
#include "platform/TextCodec.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

namespace {

// The most of a database file that is read: a database of 50,000 songs takes
// about 90 MB.
constexpr off_t kMaxDatabaseBytes = 256 << 20;
// The most of a Play Counts file that is read: an entry of at most a few
// dozen bytes a song makes some 2 MB for 40,000 songs; counts past this belong
// to no database that is read.
constexpr off_t kMaxPlayCountsBytes = 16 << 20;

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of folder named name in any letter case, as FAT keeps names
// (and a copy of an iPod elsewhere may have them in other case); "" when
// there is none.
std::string EntryOf(const std::string& folder, const char* name)
{
    const std::string exact = folder + "/" + name;
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0)
        return exact;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir == nullptr)
        return {};
    while (const dirent* entry = ::readdir(dir.get()))
        if (::strcasecmp(entry->d_name, name) == 0)
            return folder + "/" + entry->d_name;
    return {};
}

} // namespace

std::string FindIPodRoot(const std::string& folder)
{
    std::error_code error;
    std::string path = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error)
        return {};
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string control = EntryOf(path == "/" ? "" : path, "iPod_Control");
        if (!control.empty() && IsFolder(control))
            return path;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1)
            return {};
        path.resize(slash == 0 ? 1 : slash);
    }
}

namespace {

// A file of the database opened, and its size; or why not. Only a plain file
// is read (a pipe planted under the name would never end), and at most
// kMaxDatabaseBytes of it.
struct DatabaseFile {
    DatabaseFile(const std::string& path, const char* name, off_t limit, const LibraryStop& stop)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)), name(name), stop(stop)
    {
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
            problem = PosixFileLook::Reason((std::string(name) + " を開けません").c_str(), errno);
        else if (!S_ISREG(st.st_mode))
            problem = std::string(name) + " はファイルではありません";
        else if (st.st_size > limit)
            problem = std::string(name) + " が大きすぎます";
        else
            size = static_cast<size_t>(st.st_size);
    }

    // Reads size bytes at offset; a file that shrinks while read ends in
    // zeros.
    bool Read(size_t offset, char* into, size_t length)
    {
        size_t done = 0;
        while (done < length && !stop.Requested()) {
            const ssize_t n = ::pread(fd.Get(), into + done, std::min<size_t>(length - done, 4u << 20),
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = PosixFileLook::Reason((std::string(name) + " を読み込めません").c_str(), errno);
                return false;
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        std::fill(into + done, into + length, '\0');
        return true;
    }

    UniqueFd fd;
    const char* name;
    const LibraryStop& stop;
    size_t size = 0;
    std::string problem;
};

// Reads the database file at path, named name, and the Play Counts beside it
// in the folder itunes into library.
void Load(IPodLibrary& library, const std::string& path, const char* name, const std::string& itunes,
          const LibraryStop& stop)
{
    DatabaseFile file(path, name, kMaxDatabaseBytes, stop);
    const auto read = [&](size_t at, char* into, size_t length) { return file.Read(at, into, length); };
    const std::optional<DatabaseBytes> database =
        file.problem.empty() ? ReadDatabaseParts(file.size, read) : std::nullopt;
    if (!database) {
        library.problem =
            file.problem.empty() ? PosixFileLook::Reason((std::string(name) + " を読み込めません").c_str(), ENOMEM)
                                 : file.problem;
        return;
    }
    // Counts the iPod made since it was filled; without them the database's
    // own stand.
    std::string counts;
    if (const std::string countsPath = EntryOf(itunes, "Play Counts"); !countsPath.empty()) {
        DatabaseFile countsFile(countsPath, "Play Counts", kMaxPlayCountsBytes, stop);
        counts.resize(countsFile.size);
        if (!countsFile.problem.empty() || !countsFile.Read(0, counts.data(), counts.size()))
            counts.clear();
    }
    library.problem = ParseDatabase(database->View(), counts, name, library, stop);
}

IPodLibrary Read(const std::string& folder, const LibraryStop& stop)
{
    IPodLibrary library;
    library.root = FindIPodRoot(folder);
    if (library.root.empty())
        return library;
    const std::string control = EntryOf(library.root == "/" ? "" : library.root, "iPod_Control");
    const std::string itunes = EntryOf(control, "iTunes");
    // Later iPods keep the database compressed, beside an empty iTunesDB.
    const char* name = "iTunesCDB";
    std::string path = itunes.empty() ? std::string() : EntryOf(itunes, name);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_size == 0) {
        name = "iTunesDB";
        path = itunes.empty() ? std::string() : EntryOf(itunes, name);
    }
    if (path.empty()) {
        library.problem = "iTunesDB がありません";
        return library;
    }
    try {
        Load(library, path, name, itunes, stop);
    } catch (const std::bad_alloc&) {
        // Memory running out makes the database unreadable like any other
        // fault: the search goes on with the files' own tags.
        std::string root = std::move(library.root);
        library = IPodLibrary();
        library.root = std::move(root);
        library.problem = PosixFileLook::Reason((std::string(name) + " を読み込めません").c_str(), ENOMEM);
    }
    return library;
}

} // namespace

void AppendLibraryKey(std::string& key, std::string_view path)
{
    for (const char ch : path) {
        if (ch == '/' && (key.empty() || key.back() == '/'))
            continue;
        key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
}

std::string LibraryKey(std::string_view relativePath)
{
    std::string key;
    key.reserve(relativePath.size());
    AppendLibraryKey(key, relativePath);
    return key;
}

std::string_view LibraryIndex::Key(uint32_t song) const
{
    const uint32_t begin = song == 0 ? 0 : m_keyEnds[song - 1];
    return std::string_view(m_keys).substr(begin, m_keyEnds[song] - begin);
}

uint32_t LibraryIndex::Lookup(std::string_view key) const
{
    if (m_slots.empty())
        return kNone;
    const uint64_t hash = XXH3_64bits(key.data(), key.size());
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask; m_slots[at] != 0; at = (at + 1) & mask) {
        const auto song = static_cast<uint32_t>(m_slots[at]) - 1;
        if (m_slots[at] >> 32 == hash >> 32 && Key(song) == key)
            return song;
    }
    return kNone;
}

void LibraryIndex::Place(uint32_t song)
{
    const std::string_view key = Key(song);
    const uint64_t hash = XXH3_64bits(key.data(), key.size());
    const size_t mask = m_slots.size() - 1;
    size_t at = hash & mask;
    while (m_slots[at] != 0)
        at = (at + 1) & mask;
    m_slots[at] = (hash >> 32 << 32) | (song + 1);
}

void LibraryIndex::Reserve(size_t songs)
{
    size_t slots = 16;
    while (slots < 2 * songs)
        slots *= 2;
    m_keyEnds.reserve(songs);
    if (slots <= m_slots.size())
        return;
    m_slots.assign(slots, 0);
    for (uint32_t song = 0; song < Size(); ++song)
        Place(song);
}

uint32_t LibraryIndex::Add(std::string_view key)
{
    if (const uint32_t there = Lookup(key); there != kNone)
        return there;
    if (2 * (Size() + 1) > m_slots.size())
        Reserve(2 * (Size() + 1));
    m_keys += key;
    m_keyEnds.push_back(static_cast<uint32_t>(m_keys.size()));
    Place(Size() - 1);
    return kNone;
}

const LibrarySong* IPodLibrary::Find(std::string_view relativePath) const
{
    const uint32_t song = index.Lookup(LibraryKey(relativePath));
    return song == LibraryIndex::kNone ? nullptr : &songs[song];
}

std::string IPodLibrary::Text(const LibraryText& text) const
{
    if (text.size == 0 || text.at > texts.size() || text.size > texts.size() - text.at)
        return {};
    const std::string_view raw = std::string_view(texts).substr(text.at, text.size);
    std::string decoded =
        text.utf8 ? SanitizeUtf8(raw) : Utf16ToUtf8(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), false);
    decoded.resize(CutAtCharBoundary(decoded, kMaxLibraryTextBytes).size());
    return decoded;
}

LibraryReading::LibraryReading(const std::string& folder, const std::atomic<int32_t>* abort)
    : m_reading([this, folder, abort](const std::stop_token& stop) {
          m_library = Read(folder, LibraryStop(stop, abort));
          m_ready.store(true, std::memory_order_release);
      })
{
}

IPodLibrary LibraryReading::Finish()
{
    if (m_reading.joinable())
        m_reading.join();
    return std::move(m_library);
}

IPodLibrary ReadIPodLibrary(const std::string& folder)
{
    return Read(folder, {});
}
