#include "cli/CliArgs.h"

const char kUsage[] =
    "使い方:\n"
    "  merrowby-cli device\n"
    "  merrowby-cli scan   [--json] [--only FIELD=PATTERN]... (--device | ROOT)\n"
    "  merrowby-cli backup [--json] [--only FIELD=PATTERN]... (--device | ROOT) DEST\n"
    "                      [--by artist|album|genre] [--same-folder] [--name-by-title]\n"
    "                      [--template TEMPLATE] [--overwrite] [--verify] [--dry-run]\n"
    "  merrowby-cli --help | --version    (各コマンドも --help を受け付けます)\n";

namespace {

constexpr char kDeviceHelp[] =
    "  device   iPod (iPod_Control/Music のある最初のリムーバブルドライブ) を探し、\n"
    "           ラベル、音楽フォルダ、容量、空き容量 (MB) を表示します。\n";
constexpr char kScanHelp[] =
    "  scan     ROOT (--device では iPod の音楽フォルダ) の下の曲 (.mp3 .m4a .m4b .m4p) を\n"
    "           ウィンドウの検索と同じ順に一覧します。ポッドキャストは除きます。\n";
constexpr char kBackupHelp[] =
    "  backup   見つかった曲を DEST にコピーし、コピーした曲数、コピー先に存在した曲数、\n"
    "           失敗した曲数と、失敗した曲ごとの理由を表示します。DEST がなければ作ります。\n";
constexpr char kSearchOptionsHelp[] =
    "  --json                結果を JSON で出力します。\n"
    "  --device              ROOT の代わりに iPod の音楽フォルダを検索します。\n"
    "  --only FIELD=PATTERN  FIELD (title, artist, album, genre, year) がシェルのワイルド\n"
    "                        カード PATTERN (* ? [...]、英字の大小は区別しない) に合う曲だけを\n"
    "                        対象にします。繰り返し可: 同じ項目はどれかに、異なる項目はすべてに\n"
    "                        合う必要があります。\n";
constexpr char kBackupOptionsHelp[] =
    "  --by artist|album|genre  曲をアーティスト、アルバム、ジャンルごとのフォルダに分けます\n"
    "                        (既定: artist)。\n"
    "  --same-folder         フォルダに分けず、すべて DEST にコピーします。\n"
    "  --name-by-title       曲名をファイル名にします (拡張子は元のファイルのもの)。\n"
    "  --template TEMPLATE   DEST の下のコピーのパスをテンプレートで決めます (下記)。\n"
    "                        --by、--same-folder、--name-by-title とは併用できません。\n"
    "  --overwrite           同じ名前のファイルがあれば上書きします。\n"
    "  --verify              コピーをディスクから読み直し、コピー元のチェックサム (xxHash) と\n"
    "                        比べます。違えばコピーを消し、理由 \"verify\" で失敗とします。\n"
    "                        コピー先に存在した曲も同じように比べます。\n"
    "  --dry-run             何もコピーせず、コピーする予定と結果の見込みを表示します。\n";
constexpr char kTemplateHelp[] =
    "テンプレート:\n"
    "  / でフォルダを区切ります。例: '{artist}/{album}/{track:02} {title}'\n"
    "  {title} {artist} {album} {genre}  タグの文字列 (空の曲名はファイル名、空のアーティスト、\n"
    "                                    アルバム、ジャンルは \"その他\")\n"
    "  {year} {track} {disc}             数 (不明なら空)。{track:02} のように 0 で桁をそろえます。\n"
    "  {name}                            元のファイル名 (拡張子を除く)\n"
    "  拡張子は元のファイルのもの (小文字) が付きます。各名前は両端の空白を除き、\n"
    "  ファイル名に使えない文字を置き換え、長すぎれば切り詰めます。空になったフォルダ名は\n"
    "  省きます。\n";
constexpr char kExitHelp[] =
    "終了ステータス:\n"
    "  0    成功\n"
    "  1    iPod が見つからない、または失敗した曲がある\n"
    "  2    使い方の誤り (引数、ROOT、DEST)\n"
    "  130  シグナル (Ctrl-C など) で中断\n";

} // namespace

std::string HelpText(const std::string& topic)
{
    std::string text = kUsage;
    text += "\n";
    if (topic.empty()) {
        text += std::string("コマンド:\n") + kDeviceHelp + kScanHelp + kBackupHelp + "\nオプション:\n" + kSearchOptionsHelp
            + kBackupOptionsHelp + "\n" + kTemplateHelp;
    } else if (topic == "device") {
        text += kDeviceHelp;
    } else if (topic == "scan") {
        text += std::string(kScanHelp) + "\nオプション:\n" + kSearchOptionsHelp;
    } else {
        text += std::string(kBackupHelp) + "\nオプション:\n" + kSearchOptionsHelp + kBackupOptionsHelp + "\n"
            + kTemplateHelp;
    }
    return text + "\n" + kExitHelp;
}

namespace {

int32_t CategoryOf(const std::string& name)
{
    if (name == "artist")
        return 0;
    if (name == "album")
        return 1;
    if (name == "genre")
        return 2;
    return -1;
}

} // namespace

std::string ParseArguments(const std::vector<std::string>& args, CliOptions& options)
{
    options = {};
    if (args.empty())
        return "コマンドを指定してください";
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "--version") {
        if (args.size() > 1)
            return "余分な引数: " + args[1];
        options.command = command == "--version" ? "version" : "help";
        return "";
    }
    if (command != "device" && command != "scan" && command != "backup")
        return "不明なコマンド: " + command;
    // Each command takes --help, wherever it stands.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options.command = "help";
            options.helpTopic = command;
            return "";
        }
    }
    options.command = command;
    const bool searches = command != "device";
    const bool backup = command == "backup";

    std::vector<std::string> operands;
    bool endOfOptions = false;
    // The options a template takes the place of, as given, for the message.
    std::string shapeOption;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (searches && arg == "--json") {
            options.json = true;
        } else if (searches && arg == "--device") {
            options.device = true;
        } else if (searches && (arg == "--only" || arg.starts_with("--only="))) {
            if (arg == "--only" && i + 1 == args.size())
                return "--only の値がありません";
            if (std::string error = options.only.Add(arg == "--only" ? args[++i] : arg.substr(7)); !error.empty())
                return error;
        } else if (backup && arg == "--same-folder") {
            options.sameFolder = true;
            shapeOption = arg;
        } else if (backup && arg == "--name-by-title") {
            options.nameByTitle = true;
            shapeOption = arg;
        } else if (backup && arg == "--overwrite") {
            options.overwrite = true;
        } else if (backup && arg == "--verify") {
            options.verify = true;
        } else if (backup && (arg == "--template" || arg.starts_with("--template="))) {
            if (arg == "--template" && i + 1 == args.size())
                return "--template の値がありません";
            if (std::string error = options.pathTemplate.Parse(arg == "--template" ? args[++i] : arg.substr(11));
                !error.empty())
                return error;
        } else if (backup && arg == "--dry-run") {
            options.dryRun = true;
        } else if (backup && (arg == "--by" || arg.starts_with("--by="))) {
            std::string value;
            if (arg == "--by") {
                if (i + 1 == args.size())
                    return "--by の値がありません";
                value = args[++i];
            } else {
                value = arg.substr(5);
            }
            options.category = CategoryOf(value);
            if (options.category < 0)
                return "--by の値が不正です (artist, album, genre): " + value;
            shapeOption = "--by";
        } else {
            return "不明なオプション: " + arg;
        }
    }

    if (!options.pathTemplate.Empty() && !shapeOption.empty())
        return "--template は " + shapeOption + " と併用できません";

    const size_t wanted = (searches && !options.device ? 1 : 0) + (backup ? 1 : 0);
    if (operands.size() > wanted)
        return "余分な引数: " + operands[wanted];
    for (const std::string& operand : operands)
        if (operand.empty())
            return "空の引数は使えません";
    if (operands.size() < wanted) {
        if (backup)
            return options.device || operands.size() == 1 ? "DEST を指定してください" : "ROOT と DEST を指定してください";
        return "ROOT または --device を指定してください";
    }
    if (searches && !options.device)
        options.root = operands[0];
    if (backup)
        options.destination = operands.back();
    return "";
}
