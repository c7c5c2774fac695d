/*
 * Builds the closing report of a backup as one string, plain lines or a single JSON object, and
 * leaves the printing to the caller. Both formatters order the failures with the same helper, so
 * the two forms list them in the same sequence. The plain form passes paths and messages through
 * PlainText and gathers failures by folder; the JSON form quotes them with JsonString or JsonPath
 * and keeps one entry per failure. The plan, the verified count, playlists and stop details appear
 * only when their input is present.
 */
#include "cli/BackupReport.h"

#include "backup/BackupTexts.h"
#include "cli/SongTable.h"
#include "platform/Megabytes.h"
#include "songs/CSongInfo.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// The failures in the order of their songs in songs (the order scan lists
// them), whatever order the run met them in.
std::vector<const BackupFailure*> FailureOrder(const BackupResult& result, const std::vector<CSongInfo*>& songs)
{
    // Positions are looked up by pointer, which spares a walk through songs for each comparison; a
    // pointer listed twice keeps its first position, as emplace does not overwrite.
    std::unordered_map<const CSongInfo*, size_t> rank;
    for (size_t i = 0; i < songs.size(); ++i)
        rank.emplace(songs[i], i);
    // These point into result.failures, so they hold only while that vector lives unchanged.
    std::vector<const BackupFailure*> order;
    order.reserve(result.failures.size());
    for (const BackupFailure& failure : result.failures)
        order.push_back(&failure);
    // Stable, so several failures of one song stay in the order the run recorded them. The lookup
    // inserts 0 for a song that is not in songs, which sorts it beside the first one.
    std::ranges::stable_sort(order, {}, [&](const BackupFailure* failure) { return rank[failure->song]; });
    return order;
}

// The plain lines of the failures in song order; the songs a folder's fault
// failed, when more than one, as one line naming the folder and their number.
std::string FailureLines(const BackupResult& result, const std::vector<CSongInfo*>& songs)
{
    // Counted in a pass of its own, because a group's line states the total and is written at its
    // first song. The reason is part of the key: one folder failing in two ways makes two groups.
    std::map<std::pair<std::string, std::string>, int32_t> perFolder;
    for (const BackupFailure& failure : result.failures)
        if (!failure.folder.empty())
            ++perFolder[{failure.folder, failure.reason}];
    std::string out;
    std::set<std::pair<std::string, std::string>> told;
    for (const BackupFailure* failure : FailureOrder(result, songs)) {
        const std::pair<std::string, std::string> cause{failure->folder, failure->reason};
        // With three failures in folder A for one reason and one in folder B, A gets a single line
        // with (3 曲) and B's song gets its own line below.
        if (!cause.first.empty() && perFolder[cause] > 1) {
            // insert reports true just once per cause, so the group's line stands where the first
            // of its songs falls in the order.
            if (told.insert(cause).second)
                out += "  " + PlainText("フォルダ " + cause.first + " (" + std::to_string(perFolder[cause]) + " 曲) : " +
                                        cause.second) + "\n";
            continue;
        }
        out += "  " + PlainText(FormatFailureLine(*failure->song) + " : " + cause.second) + "\n";
    }
    return out;
}

} // namespace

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
    // Shown when asked for, even as 0; the repaired count below shows only when something was
    // repaired.
    if (verify)
        out += "検証した曲数             : " + std::to_string(result.verified) + "\n";
    if (result.repaired > 0)
        out += "修復した曲数             : " + std::to_string(result.repaired) + "\n";
    out += "コピーに失敗した曲数     : " + std::to_string(result.failed) + "\n";
    out += FailureLines(result, songs);
    for (const BackupRepair& repair : result.repairs)
        out += PlainText(kRepairedLine + repair.copy) + "\n";
    for (const BackupRenamed& renamed : result.renamed)
        out += PlainText(kRenamedLine + renamed.copy) + "\n";
    for (const BackupChanged& changed : result.changedCopies)
        out += PlainText(FormatChangedLine(changed)) + "\n";
    for (const std::string& path : result.outdatedCopies)
        out += PlainText(kOutdatedLine + path) + "\n";
    if (const std::optional<PlaylistFilesResult>& playlists = result.playlists) {
        out += "書き出したプレイリスト数 : " + std::to_string(playlists->written.size()) +
            " (入れなかった曲 " + std::to_string(playlists->leftOut) + ")\n";
        for (const std::string& path : playlists->written)
            out += "  " + PlainText(path) + "\n";
    }
    // Tests whether a number was given, not the number: a stop with 0 songs left still prints the
    // stop lines. The reason goes into those lines, and stands alone only when no number came with
    // it.
    if (notTried)
        out += FormatStopLines(result.stopReason, *notTried) + "\n";
    else if (!result.stopReason.empty())
        out += PlainText(result.stopReason) + "\n";
    return out;
}

// Lists such as failures and renamed are written even when empty, while verified, plan, playlists,
// stopped, notTried and stopReason are left out when they do not apply, so a reader of the JSON
// must test for those keys.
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
        // The std::string in the middle makes this a string addition, as two char pointers cannot
        // be joined with +; the loops below do the same.
        out += before + std::string("{\"title\": ") + JsonString(failure->song->GetTitle()) +
            ", " + JsonPath("path", failure->song->GetFilePath()) + ", \"reason\": " + JsonString(failure->reason) + "}";
        before = ", ";
    }
    out += "], \"renamed\": [";
    for (size_t i = 0; i < result.renamed.size(); ++i) {
        const BackupRenamed& renamed = result.renamed[i];
        out += (i ? ", " : "") + std::string("{\"title\": ") + JsonString(renamed.song->GetTitle()) +
            ", \"artist\": " + JsonString(renamed.song->GetArtist()) + ", " + JsonPath("path", renamed.copy) + ", " +
            JsonPath("source", renamed.song->GetFilePath()) + "}";
    }
    out += "], \"changedCopies\": [";
    for (size_t i = 0; i < result.changedCopies.size(); ++i)
        out += (i ? ", " : "") + JsonString(result.changedCopies[i].copy);
    // Beside each changed copy, the copy its song got instead (null: none).
    out += "], \"changedCopiesKept\": [";
    for (size_t i = 0; i < result.changedCopies.size(); ++i) {
        const BackupChanged& changed = result.changedCopies[i];
        out += (i ? ", " : "") + std::string("{") + JsonPath("path", changed.copy) + ", " +
            (changed.newCopy.empty() ? std::string("\"newCopy\": null") : JsonPath("newCopy", changed.newCopy)) + "}";
    }
    out += "], \"outdatedCopies\": [";
    for (size_t i = 0; i < result.outdatedCopies.size(); ++i)
        out += (i ? ", " : "") + JsonString(result.outdatedCopies[i]);
    out += "]";
    // An empty plan still writes the key, so its presence tells a dry run from a real one.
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
    if (!result.stopReason.empty())
        out += ", \"stopReason\": " + JsonString(result.stopReason);
    return out + "}\n";
}

