/*
 * Checks the copies in a backup folder and reports the tally as text or JSON. RunVerify opens the
 * check first and turns an opening fault into a message and exit code. It then runs the check on a
 * worker thread while its own thread redraws the progress, and formats the tally once the worker
 * has been joined. The abort flag is shared by the check and the signal handler.
 */
#include "cli/VerifyCommand.h"

#include "backup/BackupCheck.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "cli/StopSignals.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char* StateName(CopyState state)
{
    switch (state) {
    case CopyState::Ok:
        return "ok";
    case CopyState::Damaged:
        return "damaged";
    case CopyState::Missing:
        return "missing";
    case CopyState::Changed:
        return "changed";
    }
    return "";
}

std::string FormatText(const CheckResult& tally)
{
    std::string out = "正常なコピー               : " + std::to_string(tally.ok) + "\n";
    out += "壊れたコピー               : " + std::to_string(tally.damaged) + "\n";
    out += "見つからないコピー         : " + std::to_string(tally.missing) + "\n";
    out += "コピー後に変更されたコピー : " + std::to_string(tally.changed) + "\n";
    // Paths and reasons go through PlainText here because they may reach a terminal; FormatJson
    // escapes them with JsonString instead.
    for (const CopyProblem& problem : tally.problems)
        out += "  " + PlainText(problem.path) + " : " + PlainText(problem.reason) + "\n";
    if (tally.stopped)
        out += "中断しました。検証していないコピー数 : " + std::to_string(tally.notChecked) + "\n";
    return out;
}

std::string FormatJson(const CheckResult& tally)
{
    std::string out = "{\"ok\": " + std::to_string(tally.ok) + ", \"damaged\": " + std::to_string(tally.damaged) +
        ", \"missing\": " + std::to_string(tally.missing) + ", \"changed\": " + std::to_string(tally.changed) +
        ", \"problems\": [";
    for (size_t i = 0; i < tally.problems.size(); ++i) {
        const CopyProblem& problem = tally.problems[i];
        // The std::string in the middle makes the pluses join strings; two bare literals could not
        // be added.
        out += (i ? ", " : "") + std::string("{\"path\": ") + JsonString(problem.path) + ", \"state\": \"" +
            StateName(problem.state) + "\", \"reason\": " + JsonString(problem.reason) + "}";
    }
    out += "]";
    if (tally.stopped)
        out += ", \"stopped\": true, \"notChecked\": " + std::to_string(tally.notChecked);
    return out + "}\n";
}

} // namespace

int RunVerify(const CliOptions& options)
{
    // Made before the folder is opened, so a signal during Open is counted and then passed to
    // abort by Watch below.
    StopSignals signals;
    std::atomic<int32_t> abort{0};
    BackupCheck check(options.destination, abort);
    const CheckOpening opening = check.Open();
    switch (opening.fault) {
    case CheckOpening::Fault::None:
        break;
    case CheckOpening::Fault::FolderUnopened:
        std::fprintf(stderr, "merrowby-cli: DEST を開けません: %s (%s)\n", PlainText(opening.path).c_str(),
                     std::strerror(opening.error));
        return kExitUsage;
    case CheckOpening::Fault::NotAFolder:
        std::fprintf(stderr, "merrowby-cli: DEST がフォルダではありません: %s\n", PlainText(opening.path).c_str());
        return kExitUsage;
    case CheckOpening::Fault::NoCatalogue:
    case CheckOpening::Fault::CatalogueUnusable:
        std::fprintf(stderr, "merrowby-cli: %s: %s\n", PlainText(opening.reason).c_str(),
                     PlainText(opening.path).c_str());
        return kExitFailure;
    }

    signals.Watch(abort);
    CheckResult tally;
    {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            tally = check.Execute();
            // Set after tally is assigned. The loop below looks only at this flag and at
            // check.Progress(), and tally is left alone until join.
            finished.store(true, std::memory_order_release);
        });
        ProgressLine progress;
        while (!finished.load(std::memory_order_acquire)) {
            const CheckProgress now = check.Progress();
            progress.Update("検証中: " + std::to_string(now.copiesDone) + " / " + std::to_string(now.copies) + " 曲");
            // Sets how often progress is polled, and also how long the end of the check can go
            // unnoticed: about 50 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        worker.join();
    }

    const std::string out = options.json ? FormatJson(tally) : FormatText(tally);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // A stop is reported ahead of any damage, since the counts then cover only part of the copies.
    if (tally.stopped)
        return kExitAborted;
    // Copies changed since the backup are listed but do not fail the command: 3 changed with none
    // damaged or missing still exits with success.
    return tally.damaged > 0 || tally.missing > 0 ? kExitFailure : kExitSuccess;
}
