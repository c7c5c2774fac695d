#include "library/IPodLibrary.h"

#include "library/ITunesDb.h"
#include "platform/PosixFileLook.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

// The most of a database file that is read: a database of 50,000 songs takes
// about 90 MB.
constexpr off_t kMaxDatabaseBytes = 256 << 20;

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
        const std::string control = EntryOf(path == "/" ? "" : path, "iPod_Control");
        if (!control.empty() && IsFolder(control))
            return path;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1)
            return {};
        path.resize(slash == 0 ? 1 : slash);
    }
}

struct FileBytes {
    std::string bytes;
    std::string problem;
};

// A file of the database whole, or why not. Only a plain file is read (a
// pipe planted under the name would never end), and at most
// kMaxDatabaseBytes of it.
FileBytes ReadFile(const std::string& path, const char* name, const std::stop_token& stop)
{
    FileBytes file;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        file.problem = PosixFileLook::Reason((std::string(name) + " を開けません").c_str(), errno);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.problem = std::string(name) + " はファイルではありません";
        return file;
    }
    if (st.st_size > kMaxDatabaseBytes) {
        file.problem = std::string(name) + " が大きすぎます";
        return file;
    }
    file.bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < file.bytes.size() && !stop.stop_requested()) {
        const size_t chunk = std::min<size_t>(file.bytes.size() - done, 4u << 20);
        const ssize_t n = ::read(fd.Get(), file.bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.problem = PosixFileLook::Reason((std::string(name) + " を読み込めません").c_str(), errno);
            file.bytes.clear();
            return file;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    // A file that shrank while read is what it now holds.
    file.bytes.resize(done);
    return file;
}

IPodLibrary Read(const std::string& folder, const std::stop_token& stop)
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
    const FileBytes database = ReadFile(path, name, stop);
    if (!database.problem.empty()) {
        library.problem = database.problem;
        return library;
    }
    // Counts the iPod made since it was filled; without them the database's
    // own stand.
    const std::string countsPath = EntryOf(itunes, "Play Counts");
    const FileBytes counts = countsPath.empty() ? FileBytes() : ReadFile(countsPath, "Play Counts", stop);
    library.problem = ParseDatabase(database.bytes, counts.bytes, name, library, stop);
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

const LibrarySong* IPodLibrary::Find(std::string_view relativePath) const
{
    const auto found = keys.find(LibraryKey(relativePath));
    return found == keys.end() ? nullptr : &songs[found->second];
}

LibraryReading::LibraryReading(const std::string& folder)
    : m_reading([this, folder](const std::stop_token& stop) {
          m_library = Read(folder, stop);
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
