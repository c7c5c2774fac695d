/*
 * Holds the commands as rows of constant data and answers lookups on them by exact name. The
 * synopsis and help are only shown; what the parser accepts follows from the options and the two
 * operand flags, so a change to one side of a row needs the same change on the other. The rows
 * hold vectors, which are built at startup, so initializers of globals elsewhere must not rely on
 * them.
 */
#include "cli/CommandTable.h"

#include "cli/Commands.h"
#include "cli/VerifyCommand.h"

#include <algorithm>

namespace {

// A new command is one row here, with its run function.
const CliCommand kCommands[] = {
    {"device", "",
     "iPod (iPod_Control/Music のある最初のリムーバブルドライブ) を探し、\n"
     "ラベル、音楽フォルダ、容量、空き容量 (MB) を表示します。\n",
     {}, false, false, RunDevice},
    {"scan", "[--json] [--only FIELD=PATTERN]... (--device | ROOT)\n",
     "ROOT (--device では iPod の音楽フォルダ) の下の曲 (.mp3 .m4a .m4b .m4p) を\n"
     "ウィンドウの検索と同じ順に一覧し、最後に曲数と合計サイズ (MB) を表示します。\n"
     "40 桁を超える名前、アーティスト、アルバム、ジャンルは \"…\" で切ります。\n"
     "ポッドキャストは除きます。\n"
     "読めないフォルダは理由とともに標準エラーに表示します。\n"
     "iPod のライブラリ (iPod_Control/iTunes/iTunesDB) があれば評価、再生回数、\n"
     "日時、プレイリストを加え、タグの空の文字列をライブラリのもので補います。\n",
     {"--json", "--only", "--device"}, true, false, RunScan},
    {"backup",
     "[--json] [--only FIELD=PATTERN]... (--device | ROOT) DEST\n"
     "[--by artist|album|genre] [--same-folder] [--name-by-title]\n"
     "[--template TEMPLATE] [--overwrite] [--verify] [--dry-run]\n"
     "[--playlists]\n",
     "見つかった曲を DEST にコピーし、コピーした曲数、コピー先に存在した曲数、\n"
     "失敗した曲数と、失敗した曲ごとの理由を表示します。DEST がなければ作ります。\n",
     {"--json", "--only", "--device", "--by", "--same-folder", "--name-by-title", "--template", "--overwrite",
      "--verify", "--dry-run", "--playlists"},
     true, true, RunBackup},
    {"verify", "[--json] DEST\n",
     "DEST のコピーを iPod なしで、コピーの記録 (.merrowby-catalog.db) にある\n"
     "チェックサム (xxHash) と比べ、正常、壊れた、見つからない、コピー後に変更された\n"
     "コピーの数と、問題のあるコピーごとの理由を表示します。何も変更しません。\n",
     {"--json"}, false, true, RunVerify},
    {"playlists", "[--json] (--device | ROOT)\n",
     "iPod のライブラリのプレイリスト (全曲のリストを除く) を、その曲の順に\n"
     "一覧します。ROOT は iPod のルートか音楽フォルダです。\n",
     {"--json", "--device"}, true, false, RunPlaylists},
};

} // namespace

// The span and the pointers below refer to the static table and stay valid while the program runs.
std::span<const CliCommand> CliCommands()
{
    return kCommands;
}

const CliCommand* FindCliCommand(std::string_view name)
{
    const auto found = std::ranges::find(kCommands, name, &CliCommand::name);
    return found == std::end(kCommands) ? nullptr : &*found;
}

// Compares the whole name, dashes included and without any "=value". It is false for "--help",
// which the parser handles before it reads options.
bool Takes(const CliCommand& command, std::string_view option)
{
    return std::ranges::find(command.options, option) != command.options.end();
}
