#pragma once

#include "backup/BackupRecords.h"

#include <cstdint>
#include <string>

class CSongInfo;

// How a failed song is named in the backup result: its title, or its file
// name without ".mp3" when it has none, then its path: "%s ( %s )".
std::string FormatFailureLine(CSongInfo& song);

// Why a run ended early (BackupResult::stopReason): the destination full,
// or read-only or gone.
inline constexpr char kDestinationFull[] = "コピー先がいっぱいです (空きがありません)。残りの曲はコピーしていません";
inline constexpr char kDestinationGone[] =
    "コピー先に書き込めなくなりました (読み取り専用になったか、取り外されました)。残りの曲はコピーしていません";

// Before the path of a copy found damaged and copied anew in place.
inline constexpr char kRepairedLine[] = "壊れていたコピーを直しました : ";
// Before the path of a copy someone changed since it was made, which the
// run kept and passed over.
inline constexpr char kChangedLine[] = "コピーの後に変更されていたので残しました : ";
// Before the path of the copy the song got instead, in brackets after it.
inline constexpr char kChangedNewCopy[] = "新しいコピー : ";

// A changed copy's line: kChangedLine and its path, then, when the song got
// a copy of its own, " (" kChangedNewCopy and that path ")".
std::string FormatChangedLine(const BackupChanged& changed);

// After the counts of a run that ended before every selected song was tried:
// why the destination ended it, or that it was stopped, then how many songs
// were not tried ("中断しました。コピーを試していない曲数 : 2").
std::string FormatStopLines(const std::string& stopReason, int32_t notTried);
// Before the path of a copy that holds its song under the tags it had before
// they changed on the iPod (the same audio): kept; overwriting replaces it.
inline constexpr char kOutdatedLine[] = "iPodでタグが変わる前のコピーです (上書きで新しくなります) : ";
// Before the path of a copy made under a fallback name because the drive
// refused the name its tags give, cleaned or not.
inline constexpr char kRenamedLine[] = "コピー先が受け付けない名前だったので、別の名前でコピーしました : ";
