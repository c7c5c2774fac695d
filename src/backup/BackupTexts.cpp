/*
 * Builds the result's lines of text for failed songs, changed copies and runs that ended early.
 */
#include "backup/BackupTexts.h"

#include "songs/CSongInfo.h"

std::string FormatFailureLine(CSongInfo& song)
{
    std::string name = song.GetTitle();
    if (name.empty())
        name = song.GetDisplayFileName();
    return name + " ( " + song.GetFilePath() + " )";
}

std::string FormatChangedLine(const BackupChanged& changed)
{
    std::string line = kChangedLine + changed.copy;
    if (!changed.newCopy.empty())
        line += std::string(" (") + kChangedNewCopy + changed.newCopy + ")";
    return line;
}

std::string FormatStopLines(const std::string& stopReason, int32_t notTried)
{
    const std::string notTriedLine = "コピーを試していない曲数 : " + std::to_string(notTried);
    // An empty stopReason means the destination did not end the run, so the stopped text shares
    // one line with the count.
    return stopReason.empty() ? "中断しました。" + notTriedLine : stopReason + "\n" + notTriedLine;
}
