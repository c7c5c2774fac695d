#pragma once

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
// Before the path of a copy that holds its song under the tags it had before
// they changed on the iPod (the same audio): kept; overwriting replaces it.
inline constexpr char kOutdatedLine[] = "iPodでタグが変わる前のコピーです (上書きで新しくなります) : ";
// Before the path of a copy made under a fallback name because the drive
// refused the name its tags give, cleaned or not.
inline constexpr char kRenamedLine[] = "コピー先が受け付けない名前だったので、別の名前でコピーしました : ";
