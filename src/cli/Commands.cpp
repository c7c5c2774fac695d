#include "cli/Commands.h"

#include "backup/DestinationCheck.h"
#include "backup/BackupTexts.h"
#include "backup/BackupRun.h"
#include "cli/DryRunFileLayer.h"
#include "cli/StopSignals.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "search/CIPodLocator.h"
#include "platform/Megabytes.h"
#include "search/DeviceTexts.h"
#include "songs/CSongList.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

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

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Songs of the run that were neither copied, found present nor failed: those
// a stop left untried.
int32_t NotTried(const BackupRequest& request, const BackupResult& result)
{
    return std::max(0, request.songCount - result.copied - result.present - result.failed);
}

// The failures in the order of their songs in songs (the order scan lists
// them), whatever order the run met them in.
std::vector<const BackupFailure*> FailureOrder(const BackupResult& result, const std::vector<CSongInfo*>& songs)
{
    std::unordered_map<const CSongInfo*, size_t> rank;
    for (size_t i = 0; i < songs.size(); ++i)
        rank.emplace(songs[i], i);
    std::vector<const BackupFailure*> order;
    order.reserve(result.failures.size());
    for (const BackupFailure& failure : result.failures)
        order.push_back(&failure);
    std::ranges::stable_sort(order, {}, [&](const BackupFailure* failure) { return rank[failure->song]; });
    return order;
}

// The plain lines of the failures in song order; the songs a folder's fault
// failed, when more than one, as one line naming the folder and their number.
std::string FailureLines(const BackupResult& result, const std::vector<CSongInfo*>& songs)
{
    std::map<std::pair<std::string, std::string>, int32_t> perFolder;
    for (const BackupFailure& failure : result.failures)
        if (!failure.folder.empty())
            ++perFolder[{failure.folder, failure.reason}];
    std::string out;
    std::set<std::pair<std::string, std::string>> told;
    for (const BackupFailure* failure : FailureOrder(result, songs)) {
        const std::pair<std::string, std::string> cause{failure->folder, failure->reason};
        if (!cause.first.empty() && perFolder[cause] > 1) {
            if (told.insert(cause).second)
                out += "  " + PlainText("フォルダ " + cause.first + " (" + std::to_string(perFolder[cause]) + " 曲) : " +
                                        cause.second) + "\n";
            continue;
        }
        out += "  " + PlainText(FormatFailureLine(*failure->song) + " : " + cause.second) + "\n";
    }
    return out;
}

// songs: those searched, in order; notTried: when the run was stopped, the
// songs it did not try.
std::string FormatResultText(const BackupResult& result, const std::vector<CSongInfo*>& songs,
                             const DryRunFileLayer* dryRun, bool verify, std::optional<int32_t> notTried)
{
    std::string out;
    if (dryRun != nullptr) {
        out += "(--dry-run: 何もコピーしていません)\n";
        for (const auto& [source, destination, replaces] : dryRun->Plan())
            out += PlainText(source) + " -> " + PlainText(destination) + (replaces ? " (上書き)" : "") + "\n";
    }
    out += "コピーした曲数(サイズ)   : " + std::to_string(result.copied) + " ( " +
        std::to_string(ToMegabytes(result.copiedSize)) + "MB )\n";
    out += "コピー先に存在した曲数   : " + std::to_string(result.present) + "\n";
    if (verify)
        out += "検証した曲数             : " + std::to_string(result.verified) + "\n";
    if (result.repaired > 0)
        out += "修復した曲数             : " + std::to_string(result.repaired) + "\n";
    out += "コピーに失敗した曲数     : " + std::to_string(result.failed) + "\n";
    out += FailureLines(result, songs);
    for (const BackupRepair& repair : result.repairs)
        out += PlainText(kRepairedLine + repair.copy) + "\n";
    for (const std::string& path : result.changedCopies)
        out += PlainText(kChangedLine + path) + "\n";
    for (const std::string& path : result.outdatedCopies)
        out += PlainText(kOutdatedLine + path) + "\n";
    if (const std::optional<PlaylistFilesResult>& playlists = result.playlists) {
        out += "書き出したプレイリスト数 : " + std::to_string(playlists->written.size()) +
            " (入れなかった曲 " + std::to_string(playlists->leftOut) + ")\n";
        for (const std::string& path : playlists->written)
            out += "  " + PlainText(path) + "\n";
    }
    if (notTried)
        out += "中断しました。コピーを試していない曲数 : " + std::to_string(*notTried) + "\n";
    return out;
}

std::string FormatResultJson(const BackupResult& result, const std::vector<CSongInfo*>& songs,
                             const DryRunFileLayer* dryRun, bool verify,
                             const std::vector<UnreadableFolder>& unreadable, std::optional<int32_t> notTried)
{
    std::string out = "{\"copied\": " + std::to_string(result.copied) + ", \"present\": " +
        std::to_string(result.present) + ", \"failed\": " + std::to_string(result.failed) +
        (verify ? ", \"verified\": " + std::to_string(result.verified) : std::string()) +
        ", \"repaired\": " + std::to_string(result.repaired) +
        ", \"copiedBytes\": " + std::to_string(result.copiedSize) + ", \"failures\": [";
    const char* before = "";
    for (const BackupFailure* failure : FailureOrder(result, songs)) {
        out += before + std::string("{\"title\": ") + JsonString(failure->song->GetTitle()) +
            ", " + JsonPath("path", failure->song->GetFilePath()) + ", \"reason\": " + JsonString(failure->reason) + "}";
        before = ", ";
    }
    out += "], \"changedCopies\": [";
    for (size_t i = 0; i < result.changedCopies.size(); ++i)
        out += (i ? ", " : "") + JsonString(result.changedCopies[i]);
    out += "], \"outdatedCopies\": [";
    for (size_t i = 0; i < result.outdatedCopies.size(); ++i)
        out += (i ? ", " : "") + JsonString(result.outdatedCopies[i]);
    out += "]";
    if (dryRun != nullptr) {
        out += ", \"plan\": [";
        for (size_t i = 0; i < dryRun->Plan().size(); ++i) {
            const auto& [source, destination, replaces] = dryRun->Plan()[i];
            out += (i ? ", " : "") + std::string("{\"source\": ") + JsonString(source) +
                ", \"destination\": " + JsonString(destination) + (replaces ? ", \"replaces\": true" : "") + "}";
        }
        out += "]";
    }
    out += ", \"unreadable\": [";
    for (size_t i = 0; i < unreadable.size(); ++i)
        out += (i ? ", " : "") + std::string("{") + JsonPath("path", unreadable[i].path) +
            ", \"reason\": " + JsonString(unreadable[i].reason) + "}";
    out += "]";
    if (const std::optional<PlaylistFilesResult>& playlists = result.playlists) {
        out += ", \"playlists\": [";
        for (size_t i = 0; i < playlists->written.size(); ++i)
            out += (i ? ", " : "") + JsonString(playlists->written[i]);
        out += "], \"playlistSongsLeftOut\": " + std::to_string(playlists->leftOut);
    }
    if (notTried)
        out += ", \"stopped\": true, \"notTried\": " + std::to_string(*notTried);
    return out + "}\n";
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
    Print(options.json ? FormatSongJson(songs) : FormatSongTable(songs));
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
        if (signals.Count() > 0)
            notTried = NotTried(request, result);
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
            const BackupProgress now = run.Progress();
            progress.Update(BackupProgressText(now.songsDone, now.songs, now.bytesDone, now.bytes,
                                               now.bytesPerSecond, now.fileInHand),
                            true);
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
    return result.failed > 0 || !list.GetUnreadable().empty() || playlistProblem ? kExitFailure : kExitSuccess;
}

namespace {

std::string FormatPlaylistsText(const std::vector<SongPlaylist>& playlists)
{
    std::string out;
    for (const SongPlaylist& playlist : playlists) {
        out += PlainText(playlist.name) + " (" + std::to_string(playlist.songs.size()) + " 曲";
        if (!playlist.missing.empty())
            out += "、見つからない曲 " + std::to_string(playlist.missing.size());
        out += ")\n";
        for (const CSongInfo* song : playlist.songs)
            out += "  " + PlainText(song->GetFilePath()) + "\n";
        for (const std::string& path : playlist.missing)
            out += "  (見つかりません) " + PlainText(path) + "\n";
    }
    return out;
}

std::string FormatPlaylistsJson(const std::vector<SongPlaylist>& playlists)
{
    std::string out = "[";
    for (size_t i = 0; i < playlists.size(); ++i) {
        const SongPlaylist& playlist = playlists[i];
        out += (i == 0 ? "\n  " : ",\n  ") + std::string("{\"name\": ") + JsonString(playlist.name) + ", \"songs\": [";
        for (size_t j = 0; j < playlist.songs.size(); ++j)
            out += (j ? ", " : "") + JsonString(playlist.songs[j]->GetFilePath());
        out += "], \"missing\": " + std::to_string(playlist.missing.size()) + "}";
    }
    return out + (playlists.empty() ? "]\n" : "\n]\n");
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
    Print(options.json ? FormatPlaylistsJson(list.GetPlaylists()) : FormatPlaylistsText(list.GetPlaylists()));
    return list.GetUnreadable().empty() && list.GetLibraryProblem().empty() ? kExitSuccess : kExitFailure;
}
