#include "cli/Commands.h"

#include "backup/DestinationCheck.h"
#include "backup/BackupRun.h"
#include "cli/BackupReport.h"
#include "cli/DryRunFileLayer.h"
#include "cli/StopSignals.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "search/CIPodLocator.h"
#include "search/DeviceTexts.h"
#include "songs/CSongList.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

class FoundCounter : public ISongFoundListener {
public:
    void OnSongFound(CSongInfo*) override
    {
        ++m_found;
        m_progress.Update("検索中: " + std::to_string(m_found) + " 曲");
    }
    void Finish() { m_progress.Finish(); }

private:
    int m_found = 0;
    ProgressLine m_progress;
};

} // namespace

int RunDevice(const CliOptions&)
{
    CIPodLocator locator;
    if (!locator.Locate()) {
        std::fprintf(stderr, "merrowby-cli: %s\n", kDeviceNotFound);
        return kExitFailure;
    }
    std::printf("%s\n%s\n%s\n%s\n", FormatDeviceLabelLine(locator).c_str(), locator.GetMusicPath().c_str(),
                FormatCapacityLine(locator).c_str(), FormatFreeSpaceLine(locator).c_str());
    return kExitSuccess;
}

namespace {

// The folder to search: ROOT, or the located device's music folder. Gives
// kExitSuccess, or, having said why, kExitFailure when the device is not
// there and kExitUsage when ROOT is no folder to search.
int SearchRoot(const CliOptions& options, std::string& root)
{
    root = options.root;
    if (options.device) {
        CIPodLocator locator;
        if (!locator.Locate()) {
            std::fprintf(stderr, "merrowby-cli: %s\n", kDeviceNotFound);
            return kExitFailure;
        }
        root = locator.GetMusicPath();
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        std::fprintf(stderr, "merrowby-cli: ROOT を開けません: %s (%s)\n", root.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "merrowby-cli: ROOT がフォルダではありません: %s\n", root.c_str());
        return kExitUsage;
    }
    return kExitSuccess;
}

// Makes sure DEST can take the backup before anything is searched: a usage
// error (kExitUsage) when it is no folder, the searched folder itself or on
// the iPod being backed up; a
// missing DEST is made with its parents (a dry run only checks that it could
// be). Gives kExitSuccess when the backup may go on.
int PrepareDestination(const CliOptions& options, const std::string& root)
{
    const std::string& dest = options.destination;
    switch (CheckDestination(root, dest)) {
    case DestinationClash::SearchedFolder:
        std::fprintf(stderr, "merrowby-cli: DEST が検索するフォルダと同じです: %s\n", dest.c_str());
        return kExitUsage;
    case DestinationClash::OnTheIPod:
        std::fprintf(stderr, "merrowby-cli: DEST がバックアップする iPod の中にあります: %s\n", dest.c_str());
        return kExitUsage;
    case DestinationClash::None:
        break;
    }
    struct stat target {};
    if (::stat(dest.c_str(), &target) == 0) {
        if (!S_ISDIR(target.st_mode)) {
            std::fprintf(stderr, "merrowby-cli: DEST がフォルダではありません: %s\n", dest.c_str());
            return kExitUsage;
        }
        return kExitSuccess;
    }
    if (errno != ENOENT) {
        std::fprintf(stderr, "merrowby-cli: DEST を開けません: %s (%s)\n", dest.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    if (options.dryRun) {
        // The nearest folder that exists must let the missing ones be made.
        std::error_code error;
        const std::string existing = NearestExistingFolder(dest);
        if (!std::filesystem::is_directory(existing, error) || ::access(existing.c_str(), W_OK | X_OK) != 0) {
            std::fprintf(stderr, "merrowby-cli: コピー先のフォルダを作れません: %s\n", dest.c_str());
            return kExitFailure;
        }
        std::fprintf(stderr, "merrowby-cli: コピー先のフォルダを作ります (--dry-run): %s\n", dest.c_str());
        return kExitSuccess;
    }
    std::error_code error;
    if (!std::filesystem::create_directories(dest, error) && error) {
        std::fprintf(stderr, "merrowby-cli: コピー先のフォルダを作れません: %s (%s)\n", dest.c_str(),
                     error.message().c_str());
        return kExitFailure;
    }
    std::fprintf(stderr, "merrowby-cli: コピー先のフォルダを作りました: %s\n", dest.c_str());
    return kExitSuccess;
}

// Searches root into list, with the progress line, and names on stderr each
// folder the search could not read.
std::vector<CSongInfo*> Search(const std::string& root, CSongList& list)
{
    FoundCounter counter;
    list.Search(root, &counter);
    counter.Finish();
    for (const UnreadableFolder& folder : list.GetUnreadable())
        std::fprintf(stderr, "merrowby-cli: %s : %s\n", PlainText(folder.path).c_str(), PlainText(folder.reason).c_str());
    if (!list.GetLibraryProblem().empty())
        std::fprintf(stderr, "merrowby-cli: %s (%s)\n", kLibraryUnreadable, PlainText(list.GetLibraryProblem()).c_str());
    std::vector<CSongInfo*> songs;
    songs.reserve(static_cast<size_t>(list.GetCount()));
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        songs.push_back(song);
    return songs;
}

// The songs --only keeps, in their order. Songs found before a stop are still
// looked at, as they are shown; a signal that comes while they are stops the
// looking, and only the songs found to match by then are kept.
class Selection {
public:
    std::vector<CSongInfo*> Select(const std::vector<CSongInfo*>& songs, const OnlyFilter& only, StopSignals& signals)
    {
        if (only.Empty())
            return songs;
        if (signals.Count() == 0)
            signals.Watch(m_stop);
        else
            signals.Watch(m_earlier, &m_stop); // the next signal is the second
        std::vector<CSongInfo*> kept;
        for (CSongInfo* song : songs) {
            if (m_stop.load() != 0)
                break;
            if (only.Matches(*song, &m_stop) && m_stop.load() == 0)
                kept.push_back(song);
        }
        return kept;
    }

private:
    // Signals reach these until the next stage is watched, so they live as
    // long as the run.
    std::atomic<int32_t> m_earlier{0};
    std::atomic<int32_t> m_stop{0};
};

void Print(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Writes to stdout a piece at a time, flushed once at the end.
void PrintPiece(std::string_view piece)
{
    std::fwrite(piece.data(), 1, piece.size(), stdout);
}

} // namespace

int RunScan(const CliOptions& options)
{
    StopSignals signals;
    std::string root;
    if (const int found = SearchRoot(options, root); found != kExitSuccess)
        return found;
    CSongList list;
    signals.Watch(list.m_bAbort);
    Selection selection;
    const std::vector<CSongInfo*> songs = selection.Select(Search(root, list), options.only, signals);
    if (options.json)
        WriteSongJson(songs, PrintPiece);
    else
        Print(FormatSongTable(songs));
    std::fflush(stdout);
    if (signals.Count() > 0)
        return kExitAborted;
    return list.GetUnreadable().empty() ? kExitSuccess : kExitFailure;
}

int RunBackup(const CliOptions& options)
{
    StopSignals signals;
    std::string root;
    if (const int found = SearchRoot(options, root); found != kExitSuccess)
        return found;
    if (const int prepared = PrepareDestination(options, root); prepared != kExitSuccess)
        return prepared;

    CSongList list;
    // Copies of an earlier run are not songs to back up again.
    list.ExcludeFolder(options.destination);
    signals.Watch(list.m_bAbort);
    const std::vector<CSongInfo*> songs = Search(root, list);

    BackupRequest request;
    request.category = options.category;
    request.nameByTitle = options.nameByTitle ? 1 : 0;
    request.overwrite = options.overwrite ? 1 : 0;
    request.sameFolder = options.sameFolder ? 1 : 0;
    request.destination = options.destination;
    request.pathTemplate = options.pathTemplate;
    request.verify = options.verify ? 1 : 0;
    request.playlists = options.playlists ? 1 : 0;
    Selection selection;
    for (CSongInfo* song : selection.Select(songs, options.only, signals)) {
        song->SetMark(MARK_SELECTED, 1);
        ++request.songCount;
        request.totalSize += song->GetFileSize();
    }
    SongGroupList groups;
    BuildGroups(list, groups, static_cast<SongCategory>(options.category));

    BackupResult result;
    DryRunFileLayer dryRun;
    std::optional<BackupRun> backup;
    if (options.dryRun)
        backup.emplace(request, result, groups, list.GetPlaylists(), dryRun);
    else
        backup.emplace(request, result, groups, list.GetPlaylists());
    BackupRun& run = *backup;
    // A signal during the search stops the backup before it starts.
    signals.Watch(run.StopFlag(), &run.GiveUpFlag());
    const DryRunFileLayer* plan = options.dryRun ? &dryRun : nullptr;
    const auto Report = [&] {
        std::optional<int32_t> notTried;
        if (signals.Count() > 0 || !result.stopReason.empty())
            notTried = SongsNotTried(request, result);
        Print(options.json ? FormatResultJson(result, songs, plan, options.verify, list.GetUnreadable(), notTried)
                           : FormatResultText(result, songs, plan, options.verify, notTried));
    };
    if (!run.Stopped()) {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            run.Execute();
            finished.store(true, std::memory_order_release);
        });
        ProgressLine progress;
        while (!finished.load(std::memory_order_acquire)) {
            progress.Update(BackupProgressText(run.Progress()), true);
            if (run.RemoveStalledCopy()) {
                // The copy in hand is stuck in a read of the source: report
                // what was done and leave without waiting; the result stays
                // as it is while held.
                const auto held = run.HoldResult();
                progress.Finish();
                Report();
                std::_Exit(kExitAborted);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        worker.join();
        progress.Finish();
    }

    Report();
    const bool playlistProblem = result.playlists && !result.playlists->problem.empty();
    if (playlistProblem)
        std::fprintf(stderr, "merrowby-cli: %s\n", PlainText(result.playlists->problem).c_str());
    if (!result.catalogueProblem.empty())
        std::fprintf(stderr, "merrowby-cli: %s\n", PlainText(result.catalogueProblem).c_str());
    if (signals.Count() > 0)
        return kExitAborted;
    return result.failed > 0 || !result.stopReason.empty() || !list.GetUnreadable().empty() || playlistProblem
        ? kExitFailure
        : kExitSuccess;
}

namespace {

// What is gathered before it is written: the playlists of a database can
// list many songs.
constexpr size_t kPiece = 64 * 1024;

void WritePlaylistsText(const std::vector<SongPlaylist>& playlists, const OutputPieces& write)
{
    std::string out;
    for (const SongPlaylist& playlist : playlists) {
        out += PlainText(playlist.name) + " (" + std::to_string(playlist.songs.size()) + " 曲";
        if (!playlist.missing.empty())
            out += "、見つからない曲 " + std::to_string(playlist.missing.size());
        out += ")\n";
        for (const CSongInfo* song : playlist.songs) {
            out += "  " + PlainText(song->GetFilePath()) + "\n";
            if (out.size() >= kPiece)
                write(std::exchange(out, {}));
        }
        for (const std::string& path : playlist.missing) {
            out += "  (見つかりません) " + PlainText(path) + "\n";
            if (out.size() >= kPiece)
                write(std::exchange(out, {}));
        }
    }
    write(out);
}

void WritePlaylistsJson(const std::vector<SongPlaylist>& playlists, const OutputPieces& write)
{
    std::string out = "[";
    for (size_t i = 0; i < playlists.size(); ++i) {
        const SongPlaylist& playlist = playlists[i];
        out += (i == 0 ? "\n  " : ",\n  ") + std::string("{\"name\": ") + JsonString(playlist.name) + ", \"songs\": [";
        for (size_t j = 0; j < playlist.songs.size(); ++j) {
            out += (j ? ", " : "") + JsonString(playlist.songs[j]->GetFilePath());
            if (out.size() >= kPiece)
                write(std::exchange(out, {}));
        }
        out += "], \"missing\": " + std::to_string(playlist.missing.size()) + "}";
    }
    write(out + (playlists.empty() ? "]\n" : "\n]\n"));
}

} // namespace

int RunPlaylists(const CliOptions& options)
{
    StopSignals signals;
    std::string root;
    if (const int found = SearchRoot(options, root); found != kExitSuccess)
        return found;
    CSongList list;
    signals.Watch(list.m_bAbort);
    Search(root, list);
    if (signals.Count() > 0)
        return kExitAborted;
    if (list.GetLibraryRoot().empty()) {
        std::fprintf(stderr, "merrowby-cli: iPod のフォルダではありません (iPod_Control がありません): %s\n",
                     PlainText(root).c_str());
        return kExitFailure;
    }
    if (options.json)
        WritePlaylistsJson(list.GetPlaylists(), PrintPiece);
    else
        WritePlaylistsText(list.GetPlaylists(), PrintPiece);
    std::fflush(stdout);
    return list.GetUnreadable().empty() && list.GetLibraryProblem().empty() ? kExitSuccess : kExitFailure;
}
