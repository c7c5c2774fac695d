#include "backup/PlaylistFiles.h"

#include "backup/CopyPolicy.h"
#include "backup/SafeNames.h"
#include "backup/SourceVolumes.h"
#include "platform/Checksum.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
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
// from the second try; in ASCII where the drive refused the name.
std::string FileName(const std::string& playlist, int n, bool windows, bool ascii)
{
    std::string stem = VisibleName(playlist);
    if (stem.empty() || IsInvalidName(stem) || IsInvalidName(stem + kExtension))
        stem = CleanName(stem);
    const std::string number = n > 1 ? " (" + std::to_string(n) + ")" : "";
    if (ascii)
        stem = AsciiName(stem, number.size() + sizeof kExtension - 1);
    stem = std::string(CutName(stem, number.size() + sizeof kExtension - 1, windows)) + number;
    const std::string name = stem + kExtension;
    return windows ? WindowsName(name) : name;
}

// The bytes as a file the layer can copy from, readable by all as a copy
// should be: a file in memory, reached through /proc, or where there is no
// /proc (a chroot, some containers) a temporary file removed with this.
class BytesAsFile {
public:
    explicit BytesAsFile(const std::string& bytes)
    {
        m_fd = ::memfd_create("merrowby-playlist", MFD_CLOEXEC);
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
        if (m_fd >= 0 && ::access(m_path.c_str(), R_OK) != 0) {
            ::close(m_fd);
            m_path = (std::filesystem::temp_directory_path() / "merrowby-playlist-XXXXXX").string();
            m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
            m_named = m_fd >= 0;
        }
        m_made = m_fd >= 0 && ::fchmod(m_fd, 0644) == 0 && WriteAll(bytes);
    }
    ~BytesAsFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_named)
            ::unlink(m_path.c_str());
    }
    BytesAsFile(const BytesAsFile&) = delete;
    BytesAsFile& operator=(const BytesAsFile&) = delete;

    // Empty when no file could be made.
    std::string Path() const { return m_made ? m_path : std::string(); }

private:
    bool WriteAll(const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
    std::string m_path;
    bool m_named = false;
    bool m_made = false;
};

// The playlist as the source of its file: the iPod its songs lie on, its
// name, and the database's id of it.
SourceRecord PlaylistSource(IFileLayer& files, SourceVolumes& volumes, const SongPlaylist& playlist)
{
    SourceRecord source{kPlaylistVolume, playlist.name, 0, playlist.persistentId};
    for (const CSongInfo* song : playlist.songs) {
        EntryFacts facts;
        if (!files.LookAtSource(song->GetFilePath(), facts).Ok())
            continue;
        if (std::string volume = volumes.Identify(song->GetFilePath(), facts.identity.device).volume; !volume.empty()) {
            source.volume = std::move(volume);
            break;
        }
    }
    return source;
}

// Whether record is of the playlist's own file: the same iPod and id, or
// (without ids) the same name; or a file recorded before playlists had an
// iPod, by its name.
bool OwnFile(const CopyRecord& record, const SourceRecord& playlist)
{
    if (const SourceRecord* from = record.SourceOn(playlist.volume))
        return playlist.track != 0 && from->track != 0 ? from->track == playlist.track : from->path == playlist.path;
    const SourceRecord* earlier = record.SourceOn(kPlaylistVolume);
    return earlier != nullptr && earlier->path == playlist.path;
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
        // A line that began with '#' would be a comment to every player.
        const std::string line = copy->second.starts_with('#') ? "./" + copy->second : copy->second;
        text += "#EXTINF:" + (seconds > 0 ? std::to_string(seconds) : std::string("-1")) + "," +
            OneLine(artist.empty() ? title : artist + " - " + title) + "\n" + line + "\n";
    }
    leftOut += static_cast<int32_t>(playlist.missing.size());
    return text.empty() ? text : "#EXTM3U\n" + text;
}

PlaylistFilesResult WritePlaylistFiles(IFileLayer& files, const DestFolder& folder, CopyCatalogue& catalogue,
                                       const std::vector<SongPlaylist>& playlists, const BackupResult& result)
{
    PlaylistFilesResult out;
    const bool windows = folder.WindowsNames();
    std::unordered_set<std::string> claimed;
    // Each file is recorded once its name is on disk, before the next is
    // written: a run stopped between two leaves every file of ours known.
    const auto keep = [&](const std::string& name, const SourceRecord& playlist, const CopyFacts& made) {
        if (!files.RecordsCopies() || !files.FlushFolder(folder).Ok())
            return;
        CopyRecord record;
        record.copy = name;
        record.sources = {playlist};
        record.size = made.size;
        record.copyTime = made.time;
        if (!windows && made.identity.known) {
            record.changeTime = made.changeTime;
            record.inode = made.identity.inode;
        }
        record.checksum = made.checksum;
        record.made = static_cast<int64_t>(::time(nullptr));
        record.newBytes = true;
        catalogue.Keep({record});
    };
    // The playlist's own earlier file under another name (the playlist was
    // renamed on the iPod) goes once the new one is in place, if unchanged.
    const auto dropEarlier = [&](const SourceRecord& playlist, const std::string& kept) {
        if (!files.RecordsCopies())
            return;
        for (const CopyRecord& earlier : catalogue.OfSource(playlist.volume, playlist.path, playlist.track)) {
            EntryFacts entry;
            if (earlier.copy == kept || earlier.copy.find('/') != std::string::npos
                || !earlier.copy.ends_with(kExtension) || !OwnFile(earlier, playlist)
                || !files.Look(folder, earlier.copy, entry).Ok() || !entry.regular || !Untouched(entry, earlier))
                continue;
            if (files.RemoveOwn(folder, earlier.copy, entry.identity).Ok() && files.FlushFolder(folder).Ok())
                catalogue.Forget(earlier.copy);
        }
    };
    SourceVolumes volumes;
    for (const SongPlaylist& playlist : playlists) {
        const std::string text = PlaylistText(playlist, result, out.leftOut);
        if (text.empty())
            continue;
        const SourceRecord source = PlaylistSource(files, volumes, playlist);
        const BytesAsFile bytes(text);
        if (bytes.Path().empty()) {
            out.problem = "プレイリストを書き出せません: " + playlist.name;
            continue;
        }
        const std::string bytesPath = bytes.Path();
        Checksum textSum;
        textSum.Add(text.data(), text.size());
        bool ascii = false;
        for (int n = 1;; ++n) {
            const std::string name = FileName(playlist.name, n, windows, ascii);
            if (!claimed.insert(FoldedName(name)).second)
                continue;
            EntryFacts entry;
            if (const FileResult looked = files.Look(folder, name, entry); !looked.Ok()) {
                out.problem = looked.reason;
                break;
            }
            FileIdentity replaces;
            if (entry.exists && entry.regular && entry.size == text.size()) {
                // These very bytes already (a run stopped before it recorded
                // them, or the same playlist again): kept as they are.
                FileSums sums;
                EntryFacts read;
                if (files.SumCopy(folder, name, sums, read).Ok() && sums.whole == textSum.Value()
                    && read.identity == entry.identity) {
                    const std::optional<CopyRecord> record = catalogue.Find(name);
                    if (!record || !Untouched(read, *record))
                        keep(name, source,
                             {read.size, read.time, read.changeTime, read.identity, sums.whole, sums.audio});
                    out.written.push_back(folder.Path() + "/" + name);
                    dropEarlier(source, name);
                    break;
                }
            }
            if (entry.exists) {
                // Only this program's own earlier playlist file, unchanged.
                const std::optional<CopyRecord> record = catalogue.Find(name);
                if (!record || !OwnFile(*record, source) || !entry.regular || !Untouched(entry, *record))
                    continue;
                replaces = entry.identity;
            }
            CopyFacts made;
            const FileResult copied = files.CopyFile(bytesPath, folder, name, replaces, &made);
            if (copied.outcome == FileOutcome::AlreadyExists)
                continue;
            // A name the drive refuses outright (FAT through FUSE takes
            // ASCII alone): the playlist's name in ASCII, numbered anew.
            if (copied.outcome == FileOutcome::InvalidName && !ascii) {
                ascii = true;
                n = 0;
                continue;
            }
            if (!copied.Ok()) {
                out.problem = copied.reason;
                break;
            }
            out.written.push_back(folder.Path() + "/" + name);
            keep(name, source, made);
            dropEarlier(source, name);
            break;
        }
    }
    return out;
}
