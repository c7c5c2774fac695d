#include "backup/BackupTexts.h"

#include "songs/CSongInfo.h"

std::string FormatFailureLine(CSongInfo& song)
{
    std::string name = song.GetTitle();
    if (name.empty())
        name = song.GetDisplayFileName();
    return name + " ( " + song.GetFilePath() + " )";
}
