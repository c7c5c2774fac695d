#include "backup/PlaylistFiles.h"

#include "backup/SafeNames.h"
#include "platform/UniqueFd.h"

#include <ctime>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr char kExtension[] = ".m3u8";

// A text on one line of the file: control characters would end the line.
std::string OneLine(const std::string& text)
{
    return ScriptSafeName(text);
}

// The file's name: the playlist's name cleaned as copy names are, numbered
// from the second try.
std::string FileName(const std::string& playlist, int n, bool windows)
{
    std::string stem = ScriptSafeName(playlist);
    if (stem.empty() || IsInvalidName(stem + kExtension))
        stem = CleanName(stem);
    const std::string number = n > 1 ? " (" + std::to_string(n) + ")" : "";
    stem = std::string(CutName(stem, number.size() + sizeof kExtension - 1, windows)) + number;
    const std::string name = stem + kExtension;
    return windows ? WindowsName(name) : name;
}

// The bytes as a file the layer can copy from, readable by all as a copy
// should be; -1 when none could be made.
int BytesAsFile(const std::string& bytes)
{
    UniqueFd fd(::memfd_create("merrowby-playlist", MFD_CLOEXEC));
    if (fd.Get() < 0 || ::fchmod(fd.Get(), 0644) != 0)
        return -1;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    return fd.Release();
}

} // namespace

std::string PlaylistText(const SongPlaylist& playlist, const BackupResult& result, int32_t& leftOut)
{
    std::string text;
    for (const CSongInfo* song : playlist.songs) {
        const auto copy = result.copyPaths.find(song);
        if (copy == result.copyPaths.end() || copy->second.find_first_of("\r\n") != std::string::npos) {
            ++leftOut;
            continue;
        }
        const std::string title = song->GetTitle().empty() ? song->GetDisplayFileName() : song->GetTitle();
        const std::string artist = song->GetArtist();
        const uint32_t seconds = song->GetDuration();
        text += "#EXTINF:" + (seconds > 0 ? std::to_string(seconds) : std::string("-1")) + "," +
            OneLine(artist.empty() ? title : artist + " - " + title) + "\n" + copy->second + "\n";
    }
    leftOut += static_cast<int32_t>(playlist.missing.size());
    return text.empty() ? text : "#EXTM3U\n" + text;
}

PlaylistFilesResult WritePlaylistFiles(IFileLayer& files, const DestFolder& folder, CopyCatalogue& catalogue,
                                       const std::vector<SongPlaylist>& playlists, const BackupResult& result)
{
    PlaylistFilesResult out;
    const bool windows = folder.WindowsNames();
    std::vector<CopyRecord> records;
    std::unordered_set<std::string> claimed;
    for (const SongPlaylist& playlist : playlists) {
        const std::string text = PlaylistText(playlist, result, out.leftOut);
        if (text.empty())
            continue;
        const UniqueFd bytes(BytesAsFile(text));
        if (bytes.Get() < 0) {
            out.problem = "プレイリストを書き出せません: " + playlist.name;
            continue;
        }
        const std::string source = "/proc/self/fd/" + std::to_string(bytes.Get());
        for (int n = 1;; ++n) {
            const std::string name = FileName(playlist.name, n, windows);
            if (!claimed.insert(FoldedName(name)).second)
                continue;
            EntryFacts entry;
            if (const FileResult looked = files.Look(folder, name, entry); !looked.Ok()) {
                out.problem = looked.reason;
                break;
            }
            FileIdentity replaces;
            if (entry.exists) {
                // Only this program's own earlier playlist file, unchanged.
                const std::optional<CopyRecord> record = catalogue.Find(name);
                if (!record || record->volume != kPlaylistVolume || !entry.regular || entry.size != record->size ||
                    !KeptTime(entry.time, record->copyTime))
                    continue;
                replaces = entry.identity;
            }
            CopyFacts made;
            const FileResult copied = files.CopyFile(source, folder, name, replaces, &made);
            if (copied.outcome == FileOutcome::AlreadyExists)
                continue;
            if (!copied.Ok()) {
                out.problem = copied.reason;
                break;
            }
            out.written.push_back(folder.Path() + "/" + name);
            records.push_back({name, kPlaylistVolume, playlist.name, made.size, 0, made.time, made.checksum,
                               static_cast<int64_t>(::time(nullptr))});
            break;
        }
    }
    if (!records.empty() && files.FlushFolder(folder).Ok())
        catalogue.Keep(records);
    return out;
}
