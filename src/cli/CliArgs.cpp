#include "cli/CliArgs.h"

#include "songs/SongFields.h"

#include <algorithm>
#include <initializer_list>

const char kUsage[] =
    "使い方:\n"
    "  merrowby-cli device\n"
    "  merrowby-cli scan   [--json] [--only FIELD=PATTERN]... (--device | ROOT)\n"
    "  merrowby-cli backup [--json] [--only FIELD=PATTERN]... (--device | ROOT) DEST\n"
    "                      [--by artist|album|genre] [--same-folder] [--name-by-title]\n"
    "                      [--template TEMPLATE] [--overwrite] [--verify] [--dry-run]\n"
    "                      [--playlists]\n"
    "  merrowby-cli verify [--json] DEST\n"
    "  merrowby-cli playlists [--json] (--device | ROOT)\n"
    "  merrowby-cli --help | --version    (各コマンドも --help を受け付けます)\n";

namespace {

constexpr char kDeviceHelp[] =
    "  device   iPod (iPod_Control/Music のある最初のリムーバブルドライブ) を探し、\n"
    "           ラベル、音楽フォルダ、容量、空き容量 (MB) を表示します。\n";
constexpr char kScanHelp[] =
    "  scan     ROOT (--device では iPod の音楽フォルダ) の下の曲 (.mp3 .m4a .m4b .m4p) を\n"
    "           ウィンドウの検索と同じ順に一覧し、最後に曲数と合計サイズ (MB) を表示します。\n"
    "           40 桁を超える名前、アーティスト、アルバム、ジャンルは \"…\" で切ります。\n"
    "           ポッドキャストは除きます。\n"
    "           読めないフォルダは理由とともに標準エラーに表示します。\n"
    "           iPod のライブラリ (iPod_Control/iTunes/iTunesDB) があれば評価、再生回数、\n"
    "           日時、プレイリストを加え、タグの空の文字列をライブラリのもので補います。\n";
constexpr char kBackupHelp[] =
    "  backup   見つかった曲を DEST にコピーし、コピーした曲数、コピー先に存在した曲数、\n"
    "           失敗した曲数と、失敗した曲ごとの理由を表示します。DEST がなければ作ります。\n";
constexpr char kVerifyHelp[] =
    "  verify   DEST のコピーを iPod なしで、コピーの記録 (.merrowby-catalog.db) にある\n"
    "           チェックサム (xxHash) と比べ、正常、壊れた、見つからない、コピー後に変更された\n"
    "           コピーの数と、問題のあるコピーごとの理由を表示します。何も変更しません。\n";
constexpr char kPlaylistsHelp[] =
    "  playlists iPod のライブラリのプレイリスト (全曲のリストを除く) を、その曲の順に\n"
    "           一覧します。ROOT は iPod のルートか音楽フォルダです。\n";
constexpr char kJsonHelp[] = "  --json                結果を JSON で出力します。\n";
// The fields --only takes stand between the first two lines.
constexpr char kDeviceOptionHelp[] = "  --device              ROOT の代わりに iPod の音楽フォルダを検索します。\n";
constexpr char kSearchOptionsHelp[] = "  --only FIELD=PATTERN  FIELD (";
constexpr char kOnlyHelp[] =
    ") がシェルのワイルド\n"
    "                        カード PATTERN (* ? [...]、\\ は次の文字そのもの、英字の大小は\n"
    "                        区別しない) に合う曲だけを対象にします。繰り返し可: 同じ項目は\n"
    "                        どれかに、異なる項目はすべてに合う必要があります。\n";
constexpr char kBackupOptionsHelp[] =
    "  --by artist|album|genre  曲をアーティスト、アルバム、ジャンルごとのフォルダに分けます\n"
    "                        (既定: artist)。\n"
    "  --same-folder         フォルダに分けず、すべて DEST にコピーします (--by は効果が\n"
    "                        ありません)。\n"
    "  --name-by-title       曲名をファイル名にします (拡張子は元のファイルのもの)。\n"
    "  --template TEMPLATE   DEST の下のコピーのパスをテンプレートで決めます (下記)。\n"
    "                        --by、--same-folder、--name-by-title とは併用できません。\n"
    "  --overwrite           この曲の前のコピー (記録で分かるもの) か、中身がまったく同じ\n"
    "                        ファイルだけを上書きします。ほかのファイルは残し、番号を付けた\n"
    "                        名前にコピーします。\n"
    "  --verify              コピーをディスクから読み直し、コピー元のチェックサム (xxHash) と\n"
    "                        比べます。違えばコピーを消し、理由 \"verify\" で失敗とします。\n"
    "                        コピー先に存在した曲も比べますが、消しません: コピーが記録どおり\n"
    "                        ならコピー元が変わったとして失敗とし、コピーだけが記録と違えば\n"
    "                        壊れたコピーとしてコピーし直します (修復)。\n"
    "  --dry-run             何もコピーせず、コピーする予定と結果の見込みを表示します。\n"
    "  --playlists           コピーの後、iPod のプレイリストごとに「名前.m3u8」を DEST に\n"
    "                        書き出します。この実行でコピーした曲とコピー先に存在した曲を\n"
    "                        プレイリストの順に入れ、ほかの曲は入れずに数えます。\n";
constexpr char kValueFormHelp[] =
    "  値を取るオプションは --only=FIELD=PATTERN のように = でつないでも書けます。\n";
constexpr char kTemplateHelp[] =
    "テンプレート:\n"
    "  / でフォルダを区切ります。例: '{artist}/{album}/{track:02} {title}'\n";
// After each template rule's fields: what they give.
constexpr char kTagTextsHelp[] =
    "タグの文字列 (空の曲名はファイル名、空のアーティスト、\n"
    "                                    アルバム、ジャンルは \"その他\")\n";
constexpr char kAlbumArtistHelp[] = "アルバムアーティスト (空ならアーティスト、それも空なら\n"
                                     "                                    \"その他\")\n";
constexpr char kNumbersHelp[] = "数 (不明なら空)。{track:02} のように 0 で桁をそろえます。\n";
constexpr char kPlainHelp[] = "元のファイル名 (拡張子を除く)\n";
constexpr char kTemplateNamesHelp[] =
    "  拡張子は元のファイルのもの (小文字) が付きます。各名前は両端の空白と、空の項目が\n"
    "  両端に残した区切り (空白 - _ .) を除き、制御文字とファイル名に使えない文字を置き換え、\n"
    "  長すぎれば切り詰めます。空になったフォルダ名は省きます。\n";
constexpr char kExitHelp[] =
    "終了ステータス:\n"
    "  0    成功\n"
    "  1    iPod が見つからない、失敗した曲がある、読めないフォルダがあった、\n"
    "       または verify で壊れたコピーか見つからないコピーがあった\n"
    "  2    使い方の誤り (引数、ROOT、DEST)\n"
    "  130  シグナル (Ctrl-C など) で中断\n";

std::string SearchOptionsHelp()
{
    return std::string(kJsonHelp) + kDeviceOptionHelp + kSearchOptionsHelp + OnlyFieldNames() + kOnlyHelp;
}

// A line of the template's fields that follow the rules, then what they give.
std::string TemplateFieldsHelp(std::initializer_list<TemplateRule> rules, const char* help)
{
    constexpr size_t kHelpColumn = 36;
    std::string line = " ";
    for (const SongField& field : SongFields())
        if (std::ranges::find(rules, field.inTemplate) != rules.end())
            line += " {" + std::string(field.name) + "}";
    line.append(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
    return line + help;
}

std::string TemplateHelp()
{
    return kTemplateHelp + TemplateFieldsHelp({TemplateRule::OrFileStem, TemplateRule::OrOther}, kTagTextsHelp)
        + TemplateFieldsHelp({TemplateRule::OrArtist}, kAlbumArtistHelp)
        + TemplateFieldsHelp({TemplateRule::Padded}, kNumbersHelp) + TemplateFieldsHelp({TemplateRule::Plain}, kPlainHelp)
        + kTemplateNamesHelp;
}

} // namespace

std::string HelpText(const std::string& topic)
{
    std::string text = kUsage;
    text += "\n";
    if (topic.empty()) {
        text += std::string("コマンド:\n") + kDeviceHelp + kScanHelp + kBackupHelp + kVerifyHelp + kPlaylistsHelp + "\nオプション:\n"
            + SearchOptionsHelp() + kBackupOptionsHelp + kValueFormHelp + "\n" + TemplateHelp();
    } else if (topic == "device") {
        text += kDeviceHelp;
    } else if (topic == "verify") {
        text += std::string(kVerifyHelp) + "\nオプション:\n" + kJsonHelp;
    } else if (topic == "playlists") {
        text += std::string(kPlaylistsHelp) + "\nオプション:\n" + kJsonHelp + kDeviceOptionHelp;
    } else if (topic == "scan") {
        text += std::string(kScanHelp) + "\nオプション:\n" + SearchOptionsHelp() + kValueFormHelp;
    } else {
        text += std::string(kBackupHelp) + "\nオプション:\n" + SearchOptionsHelp() + kBackupOptionsHelp + kValueFormHelp
            + "\n" + TemplateHelp();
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

// An option after the command: what it sets, given its value ("" for an
// option without one), and gives "" or a message.
struct OptionRule {
    std::string_view name;
    bool backupOnly; // else every command that searches takes it (verify takes --json alone)
    bool takesValue; // "--name VALUE" or "--name=VALUE"
    bool shapesCopies; // a template takes its place
    std::string (*apply)(CliOptions& options, const std::string& value);
};

const OptionRule kOptionRules[] = {
    {"--json", false, false, false, [](CliOptions& o, const std::string&) { o.json = true; return std::string(); }},
    {"--device", false, false, false, [](CliOptions& o, const std::string&) { o.device = true; return std::string(); }},
    {"--only", false, true, false, [](CliOptions& o, const std::string& value) { return o.only.Add(value); }},
    {"--same-folder", true, false, true,
     [](CliOptions& o, const std::string&) { o.sameFolder = true; return std::string(); }},
    {"--name-by-title", true, false, true,
     [](CliOptions& o, const std::string&) { o.nameByTitle = true; return std::string(); }},
    {"--overwrite", true, false, false,
     [](CliOptions& o, const std::string&) { o.overwrite = true; return std::string(); }},
    {"--verify", true, false, false, [](CliOptions& o, const std::string&) { o.verify = true; return std::string(); }},
    {"--template", true, true, false,
     [](CliOptions& o, const std::string& value) { return o.pathTemplate.Parse(value); }},
    {"--dry-run", true, false, false, [](CliOptions& o, const std::string&) { o.dryRun = true; return std::string(); }},
    {"--playlists", true, false, false,
     [](CliOptions& o, const std::string&) { o.playlists = true; return std::string(); }},
    {"--by", true, true, true,
     [](CliOptions& o, const std::string& value) {
         o.category = CategoryOf(value);
         return o.category < 0 ? "--by の値が不正です (artist, album, genre): " + value : std::string();
     }},
};

// The rule for arg ("--by" or "--by=genre") if command takes it, else nullptr.
const OptionRule* RuleOf(const std::string& arg, const std::string& command)
{
    for (const OptionRule& rule : kOptionRules) {
        const bool named = arg == rule.name || (rule.takesValue && arg.starts_with(std::string(rule.name) + "="));
        const bool taken = command == "verify"      ? rule.name == "--json"
            : command == "playlists" ? rule.name == "--json" || rule.name == "--device"
                                     : command != "device" && (!rule.backupOnly || command == "backup");
        if (named && taken)
            return &rule;
    }
    return nullptr;
}

// The command, or --help or --version before any. A command's --help
// counts wherever it stands before "--".
std::string ReadCommand(const std::vector<std::string>& args, CliOptions& options)
{
    if (args.empty())
        return "コマンドを指定してください";
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "--version") {
        if (args.size() > 1)
            return "余分な引数: " + args[1];
        options.command = command == "--version" ? "version" : "help";
        return "";
    }
    if (command != "device" && command != "scan" && command != "backup" && command != "verify" &&
        command != "playlists")
        return "不明なコマンド: " + command;
    options.command = command;
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options.command = "help";
            options.helpTopic = command;
            break;
        }
    }
    return "";
}

// The options after the command into options, the rest into operands.
std::string ReadOptions(const std::vector<std::string>& args, CliOptions& options, std::vector<std::string>& operands)
{
    bool endOfOptions = false;
    // The option a template takes the place of, for the message.
    std::string_view shapeOption;
    bool byGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        const OptionRule* rule = RuleOf(arg, options.command);
        if (rule == nullptr)
            return "不明なオプション: " + arg;
        std::string value;
        if (rule->takesValue && arg.size() > rule->name.size()) {
            value = arg.substr(rule->name.size() + 1);
        } else if (rule->takesValue) {
            if (i + 1 == args.size())
                return std::string(rule->name) + " の値がありません";
            value = args[++i];
        }
        if (rule->takesValue && value.empty())
            return std::string(rule->name) + " の値が空です";
        if (std::string error = rule->apply(options, value); !error.empty())
            return error;
        if (rule->shapesCopies)
            shapeOption = rule->name;
        if (rule->name == "--by")
            byGiven = true;
    }
    if (!options.pathTemplate.Empty() && !shapeOption.empty())
        return "--template は " + std::string(shapeOption) + " と併用できません";
    if (byGiven && options.sameFolder)
        options.warnings.push_back("--same-folder ではフォルダに分けないので、--by は効果がありません");
    return "";
}

// ROOT, unless --device stands for it, and a backup's or verify's DEST.
std::string ReadOperands(const std::vector<std::string>& operands, CliOptions& options)
{
    const bool searches = options.command != "device" && options.command != "verify";
    const bool backup = options.command == "backup";
    const bool verify = options.command == "verify";
    const size_t wanted = (searches && !options.device ? 1 : 0) + (backup || verify ? 1 : 0);
    if (operands.size() > wanted)
        return "余分な引数: " + operands[wanted];
    for (const std::string& operand : operands)
        if (operand.empty())
            return "空の引数は使えません";
    if (operands.size() < wanted) {
        if (verify)
            return "DEST を指定してください";
        if (backup)
            return options.device || operands.size() == 1 ? "DEST を指定してください" : "ROOT と DEST を指定してください";
        return "ROOT または --device を指定してください";
    }
    if (searches && !options.device)
        options.root = operands[0];
    if (backup || verify)
        options.destination = operands.back();
    return "";
}

} // namespace

std::string ParseArguments(const std::vector<std::string>& args, CliOptions& options)
{
    options = {};
    if (std::string error = ReadCommand(args, options);
        !error.empty() || options.command == "help" || options.command == "version")
        return error;
    std::vector<std::string> operands;
    if (std::string error = ReadOptions(args, options, operands); !error.empty())
        return error;
    return ReadOperands(operands, options);
}
