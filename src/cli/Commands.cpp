#include "cli/Commands.h"

#include "backup/BackupTexts.h"
#include "backup/CBackupEngine.h"
#include "cli/DryRunFileLayer.h"
#include "cli/InterruptToAbort.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "search/CIPodLocator.h"
#include "platform/Megabytes.h"
#include "search/DeviceTexts.h"
#include "songs/CSongList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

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

int RunDevice()
{
    CIPodLocator locator;
    if (!locator.Locate()) {
        std::fprintf(stderr, "%s\n", kDeviceNotFound);
        return kExitFailure;
    }
    std::printf("%s\n%s\n%s\n%s\n", FormatDeviceLabelLine(locator).c_str(), locator.GetMusicPath().c_str(),
                FormatCapacityLine(locator).c_str(), FormatFreeSpaceLine(locator).c_str());
    return kExitSuccess;
}

namespace {

// The folder to search: ROOT, or the located device's music folder. Gives
// false, having said so, when the device is not there.
bool SearchRoot(const CliOptions& options, std::string& root)
{
    root = options.root;
    if (!options.device)
        return true;
    CIPodLocator locator;
    if (!locator.Locate()) {
        std::fprintf(stderr, "%s\n", kDeviceNotFound);
        return false;
    }
    root = locator.GetMusicPath();
    return true;
}

// Searches root into list, with the progress line and Ctrl-C to stop.
std::vector<CSongInfo*> Search(const std::string& root, CSongList& list)
{
    FoundCounter counter;
    {
        InterruptToAbort interrupt(list.m_bAbort);
        list.Search(root, &counter);
    }
    counter.Finish();
    std::vector<CSongInfo*> songs;
    songs.reserve(static_cast<size_t>(list.GetCount()));
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        songs.push_back(song);
    return songs;
}

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string FormatResultText(const BackupResult& result, const DryRunFileLayer* dryRun)
{
    std::string out;
    if (dryRun != nullptr) {
        out += "(--dry-run: 何もコピーしていません)\n";
        for (const auto& [source, destination] : dryRun->Plan())
            out += source + " -> " + destination + "\n";
    }
    out += "コピーした曲数(サイズ)   : " + std::to_string(result.copied) + " ( " +
        std::to_string(ToMegabytes(result.copiedSize)) + "MB )\n";
    out += "コピー先に存在した曲数 : " + std::to_string(result.present) + "\n";
    out += "コピーに失敗した曲数     :  " + std::to_string(result.failed) + "\n";
    std::vector<std::string> lines;
    for (CSongInfo* song : result.failures)
        lines.push_back(FormatFailureLine(*song));
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        out += "  " + line + "\n";
    return out;
}

std::string FormatResultJson(const BackupResult& result, const DryRunFileLayer* dryRun)
{
    std::string out = "{\"copied\": " + std::to_string(result.copied) + ", \"present\": " +
        std::to_string(result.present) + ", \"failed\": " + std::to_string(result.failed) +
        ", \"copiedBytes\": " + std::to_string(result.copiedSize) + ", \"failures\": [";
    for (size_t i = 0; i < result.failures.size(); ++i) {
        CSongInfo& song = *result.failures[i];
        out += (i ? ", " : "") + std::string("{\"title\": ") + JsonString(song.GetTitle()) +
            ", \"path\": " + JsonString(song.GetFilePath()) + "}";
    }
    out += "]";
    if (dryRun != nullptr) {
        out += ", \"plan\": [";
        for (size_t i = 0; i < dryRun->Plan().size(); ++i) {
            const auto& [source, destination] = dryRun->Plan()[i];
            out += (i ? ", " : "") + std::string("{\"source\": ") + JsonString(source) +
                ", \"destination\": " + JsonString(destination) + "}";
        }
        out += "]";
    }
    return out + "}\n";
}

} // namespace

int RunScan(const CliOptions& options)
{
    std::string root;
    if (!SearchRoot(options, root))
        return kExitFailure;
    CSongList list;
    const std::vector<CSongInfo*> songs = Search(root, list);
    Print(options.json ? FormatSongJson(songs) : FormatSongTable(songs));
    return list.m_bAbort.load() ? kExitAborted : kExitSuccess;
}

int RunBackup(const CliOptions& options)
{
    std::string root;
    if (!SearchRoot(options, root))
        return kExitFailure;
    CSongList list;
    const std::vector<CSongInfo*> songs = Search(root, list);

    struct stat destination {};
    if (::stat(options.destination.c_str(), &destination) != 0 || !S_ISDIR(destination.st_mode))
        std::fprintf(stderr, "merrowby-cli: コピー先のフォルダがありません: %s\n", options.destination.c_str());

    BackupRequest request;
    request.category = options.category;
    request.nameByTitle = options.nameByTitle ? 1 : 0;
    request.overwrite = options.overwrite ? 1 : 0;
    request.sameFolder = options.sameFolder ? 1 : 0;
    request.destination = options.destination;
    for (CSongInfo* song : songs) {
        song->SetMark(MARK_SELECTED, 1);
        ++request.songCount;
        request.totalSize += song->GetFileSize();
    }
    SongGroupList groups;
    BuildGroups(list, groups, static_cast<SongCategory>(options.category));

    BackupResult result;
    std::atomic<int32_t> abort{list.m_bAbort.load()};
    DryRunFileLayer dryRun;
    CBackupEngine realEngine;
    CBackupEngine dryEngine(dryRun);
    CBackupEngine& engine = options.dryRun ? dryEngine : realEngine;
    if (!abort.load()) {
        InterruptToAbort interrupt(abort);
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            engine.Run(abort, request, result, groups);
            finished.store(true, std::memory_order_release);
        });
        ProgressLine progress;
        const std::string total = " / " + std::to_string(request.songCount) + " 曲 (全 " +
            std::to_string(ToMegabytes(request.totalSize)) + " MB)";
        while (!finished.load(std::memory_order_acquire)) {
            progress.Update("バックアップ中: " + std::to_string(result.processed.load()) + total, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        worker.join();
        progress.Finish();
    }

    const DryRunFileLayer* plan = options.dryRun ? &dryRun : nullptr;
    Print(options.json ? FormatResultJson(result, plan) : FormatResultText(result, plan));
    if (abort.load())
        return kExitAborted;
    return result.failed > 0 ? kExitFailure : kExitSuccess;
}
