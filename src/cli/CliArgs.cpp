/*
 * Turns the command line into CliOptions and writes the usage and help texts. One table of option
 * rules serves both: the parser finds a rule by name and calls its apply function, and the help
 * prints the same rule's text, while the command table decides which rules a command accepts.
 * Parsing goes through the command, then the options, then the operands; the operands come last
 * because --device changes how many are wanted. Each step gives "" or a message, and the first
 * message ends the parse.
 */
#include "cli/CliArgs.h"

#include "cli/CommandTable.h"
#include "songs/SongFields.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The numbers are those of CliOptions::category, which the backup casts to SongCategory, so they
// must stay in step with it. The match is exact: "Artist" gives -1, which --by turns into an
// error.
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
// option without one), and gives "" or a message. Each command names the
// options it takes.
struct OptionRule {
    std::string_view name;
    bool takesValue; // "--name VALUE" or "--name=VALUE"
    bool shapesCopies; // a template takes its place
    // A plain function pointer, so the lambdas in the table cannot capture. It runs once for each
    // time the option is given.
    std::string (*apply)(CliOptions& options, const std::string& value);
    std::string_view help; // its lines in --help; "{fields}" stands for the fields --only takes
};

// In the order --help lists them.
const OptionRule kOptionRules[] = {
    {"--json", false, false, [](CliOptions& o, const std::string&) { o.json = true; return std::string(); },
     "  --json                結果を JSON で出力します。\n"},
    {"--device", false, false, [](CliOptions& o, const std::string&) { o.device = true; return std::string(); },
     "  --device              ROOT の代わりに iPod の音楽フォルダを検索します。\n"},
    {"--only", true, false, [](CliOptions& o, const std::string& value) { return o.only.Add(value); },
     "  --only FIELD=PATTERN  FIELD ({fields}) がシェルのワイルド\n"
     "                        カード PATTERN (* ? [...]、\\ は次の文字そのもの、英字の大小は\n"
     "                        区別しない) に合う曲だけを対象にします。繰り返し可: 同じ項目は\n"
     "                        どれかに、異なる項目はすべてに合う必要があります。\n"},
    {"--by", true, true,
     [](CliOptions& o, const std::string& value) {
         o.category = CategoryOf(value);
         return o.category < 0 ? "--by の値が不正です (artist, album, genre): " + value : std::string();
     },
     "  --by artist|album|genre  曲をアーティスト、アルバム、ジャンルごとのフォルダに分けます\n"
     "                        (既定: artist)。\n"},
    {"--same-folder", false, true, [](CliOptions& o, const std::string&) { o.sameFolder = true; return std::string(); },
     "  --same-folder         フォルダに分けず、すべて DEST にコピーします (--by は効果が\n"
     "                        ありません)。\n"},
    {"--name-by-title", false, true,
     [](CliOptions& o, const std::string&) { o.nameByTitle = true; return std::string(); },
     "  --name-by-title       曲名をファイル名にします (拡張子は元のファイルのもの)。\n"},
    {"--template", true, false, [](CliOptions& o, const std::string& value) { return o.pathTemplate.Parse(value); },
     "  --template TEMPLATE   DEST の下のコピーのパスをテンプレートで決めます (下記)。\n"
     "                        --by、--same-folder、--name-by-title とは併用できません。\n"},
    {"--overwrite", false, false, [](CliOptions& o, const std::string&) { o.overwrite = true; return std::string(); },
     "  --overwrite           この曲の前のコピー (記録で分かり、その後だれも変更していないもの)\n"
     "                        か、中身がまったく同じファイルだけを上書きします。iPod でタグが\n"
     "                        変わった曲のコピーも新しくします。ほかのファイルや、コピーの後に\n"
     "                        変更されたコピーは残し、番号を付けた名前にコピーします。\n"},
    {"--verify", false, false, [](CliOptions& o, const std::string&) { o.verify = true; return std::string(); },
     "  --verify              コピーをディスクから読み直し、コピー元のチェックサム (xxHash) と\n"
     "                        比べます。違えばコピーを消し、理由 \"verify\" で失敗とします。\n"
     "                        コピー先に存在した曲も比べますが、消しません: コピーが記録どおり\n"
     "                        ならコピー元が変わったとして失敗とし (--overwrite でも上書き\n"
     "                        しません)、変更されていないコピーだけが記録と違えば壊れた\n"
     "                        コピーとしてコピーし直します (修復)。\n"},
    {"--dry-run", false, false, [](CliOptions& o, const std::string&) { o.dryRun = true; return std::string(); },
     "  --dry-run             何もコピーせず、コピーする予定と結果の見込みを表示します。\n"},
    {"--playlists", false, false, [](CliOptions& o, const std::string&) { o.playlists = true; return std::string(); },
     "  --playlists           コピーの後、iPod のプレイリストごとに「名前.m3u8」を DEST に\n"
     "                        書き出します。この実行でコピーした曲とコピー先に存在した曲を\n"
     "                        プレイリストの順に入れ、ほかの曲は入れずに数えます。\n"},
};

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

// text padded with blanks to width, and by one blank at least.
std::string Padded(std::string text, size_t width)
{
    // With width 22, a text of 19 gets 3 blanks, while one of 24 gets a single blank and ends at
    // 25.
    return text.append(text.size() < width ? width - text.size() : 1, ' ');
}

// The lines of text (each ending in "\n"), the first after lead, the others
// indented by indent blanks.
std::string Hanging(const std::string& lead, size_t indent, std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // One past the line's "\n". For "ab\ncd\n" the ends are 3 and 6. Where no "\n" is left,
        // find gives npos and min falls back to the last character, so the loop still ends; size()
        // - 1 cannot wrap, as the loop does not run on empty text.
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        out += (at == 0 ? lead : std::string(indent, ' ')) + std::string(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// A command's lines of the usage; the synopses of the shorter names line up.
std::string UsageLines(const CliCommand& command)
{
    constexpr size_t kSynopsisColumn = 22;
    const std::string lead = "  merrowby-cli " + std::string(command.name);
    // Hanging gives nothing for an empty text, not even the lead, so such a command would vanish
    // from the usage.
    if (command.synopsis.empty())
        return lead + "\n";
    // The indent is the padded length, not the constant: "  merrowby-cli playlists" is already 24
    // long and pads to 25, and its further lines must start there too.
    const std::string padded = Padded(lead, kSynopsisColumn);
    return Hanging(padded, padded.size(), command.synopsis);
}

// A command's lines of --help: its name, then what it does in a column of its own.
std::string CommandHelp(const CliCommand& command)
{
    constexpr size_t kHelpColumn = 11;
    return Hanging(Padded("  " + std::string(command.name), kHelpColumn), kHelpColumn, command.help);
}

// A line of the template's fields that follow the rules, then what they give.
std::string TemplateFieldsHelp(std::initializer_list<TemplateRule> rules, const char* help)
{
    constexpr size_t kHelpColumn = 36;
    std::string line = " ";
    // The fields come in the order of SongFields(), whatever order the rules are given in.
    for (const SongField& field : SongFields())
        if (std::ranges::find(rules, field.inTemplate) != rules.end())
            line += " {" + std::string(field.name) + "}";
    // At least two blanks part the fields from their text: a line of 20 gets 16 and reaches column
    // 36, a line of 35 gets 2 and runs past it.
    line.append(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
    return line + help;
}

std::string TemplateHelp()
{
    // The rules are named by hand here, so the fields of a new TemplateRule stay out of the help
    // until it is added to one of these calls.
    return kTemplateHelp + TemplateFieldsHelp({TemplateRule::OrFileStem, TemplateRule::OrOther}, kTagTextsHelp)
        + TemplateFieldsHelp({TemplateRule::OrArtist}, kAlbumArtistHelp)
        + TemplateFieldsHelp({TemplateRule::Padded}, kNumbersHelp) + TemplateFieldsHelp({TemplateRule::Plain}, kPlainHelp)
        + kTemplateNamesHelp;
}

std::string OptionHelp(const OptionRule& rule)
{
    constexpr std::string_view kFields = "{fields}";
    std::string help(rule.help);
    // Replaces the first placeholder only, so a help text can hold one.
    if (const size_t at = help.find(kFields); at != std::string::npos)
        help.replace(at, kFields.size(), OnlyFieldNames());
    return help;
}

// The options part of --help for the options command takes, or for every
// option with nullptr: their lines, how a value joins them, and the
// template's rules when --template is among them.
std::string OptionsHelp(const CliCommand* command)
{
    std::string lines;
    bool values = false;
    bool templates = false;
    // Walks the option table, not the command's own list, which is what gives the help its order.
    // For a command that takes just --json both flags stay false, and neither the value form nor
    // the template rules are printed.
    for (const OptionRule& rule : kOptionRules) {
        if (command != nullptr && !Takes(*command, rule.name))
            continue;
        lines += OptionHelp(rule);
        values = values || rule.takesValue;
        templates = templates || rule.name == "--template";
    }
    // No heading for a command without options, such as device.
    if (lines.empty())
        return "";
    return "\nオプション:\n" + lines + (values ? kValueFormHelp : "") + (templates ? "\n" + TemplateHelp() : "");
}

} // namespace

std::string UsageText()
{
    std::string text = "使い方:\n";
    for (const CliCommand& command : CliCommands())
        text += UsageLines(command);
    // --help and --version are no rows of the command table, so their line is written out here.
    return text + "  merrowby-cli --help | --version    (各コマンドも --help を受け付けます)\n";
}

std::string HelpText(const std::string& topic)
{
    std::string text = UsageText() + "\n";
    // An empty topic matches no command and so leads to the full help.
    if (const CliCommand* command = FindCliCommand(topic)) {
        text += CommandHelp(*command) + OptionsHelp(command);
    } else {
        text += "コマンド:\n";
        for (const CliCommand& each : CliCommands())
            text += CommandHelp(each);
        text += OptionsHelp(nullptr);
    }
    return text + "\n" + kExitHelp;
}

namespace {

// The rule for arg ("--by" or "--by=genre") if command takes it, else nullptr.
const OptionRule* RuleOf(const std::string& arg, const CliCommand& command)
{
    for (const OptionRule& rule : kOptionRules) {
        // The "=" is part of the comparison, so "--bypass" does not pass for "--by". An option
        // without a value matches only whole: "--json=1" finds no rule and is reported as unknown,
        // as is an option that only other commands take.
        const bool named = arg == rule.name || (rule.takesValue && arg.starts_with(std::string(rule.name) + "="));
        if (named && Takes(command, rule.name))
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
        // So "--help scan" is an error, while "scan --help" works.
        if (args.size() > 1)
            return "余分な引数: " + args[1];
        options.command = command == "--version" ? "version" : "help";
        return "";
    }
    if (FindCliCommand(command) == nullptr)
        return "不明なコマンド: " + command;
    options.command = command;
    // Looks ahead before the options are read, so help wins over a bad option elsewhere on the
    // line. It does not know which arguments are values: "--only --help" asks for help too.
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
std::string ReadOptions(const std::vector<std::string>& args, const CliCommand& command, CliOptions& options,
                        std::vector<std::string>& operands)
{
    bool endOfOptions = false;
    // The option a template takes the place of, for the message.
    std::string_view shapeOption;
    // Kept apart from the category, whose default 0 is also what "--by artist" sets.
    bool byGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as operands; the size test also comes before
        // arg[0] is looked at.
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        const OptionRule* rule = RuleOf(arg, command);
        if (rule == nullptr)
            return "不明なオプション: " + arg;
        std::string value;
        // RuleOf matched either the bare name or the name and "=", so a longer argument is the
        // second form. "--by=genre" is cut at 4 + 1, giving "genre"; a later "=", as in
        // "--only=genre=Rock", stays in the value.
        if (rule->takesValue && arg.size() > rule->name.size()) {
            value = arg.substr(rule->name.size() + 1);
        } else if (rule->takesValue) {
            if (i + 1 == args.size())
                return std::string(rule->name) + " の値がありません";
            // Takes the next argument whatever it looks like, even "--", and moves i so that it is
            // not read again as an option or operand.
            value = args[++i];
        }
        // Catches both "--by=" and an empty argument after "--by", before apply sees the value.
        if (rule->takesValue && value.empty())
            return std::string(rule->name) + " の値が空です";
        if (std::string error = rule->apply(options, value); !error.empty())
            return error;
        if (rule->shapesCopies)
            shapeOption = rule->name;
        if (rule->name == "--by")
            byGiven = true;
    }
    // Checked after the loop, so the two clash in whichever order they were given; the message
    // names the last shaping option.
    if (!options.pathTemplate.Empty() && !shapeOption.empty())
        return "--template は " + std::string(shapeOption) + " と併用できません";
    if (byGiven && options.sameFolder)
        options.warnings.push_back("--same-folder ではフォルダに分けないので、--by は効果がありません");
    return "";
}

// ROOT, unless --device stands for it, and DEST, as the command takes them.
std::string ReadOperands(const std::vector<std::string>& operands, const CliCommand& command, CliOptions& options)
{
    const bool root = command.root && !options.device;
    // For backup this is 2, or 1 with --device; for scan 1, or 0 with --device.
    const size_t wanted = (root ? 1 : 0) + (command.destination ? 1 : 0);
    if (operands.size() > wanted)
        return "余分な引数: " + operands[wanted];
    for (const std::string& operand : operands)
        if (operand.empty())
            return "空の引数は使えません";
    if (operands.size() < wanted) {
        // If ROOT is not wanted, or one operand was given, only DEST can be missing. Otherwise
        // nothing was given, and the message depends on whether the command takes DEST as well.
        if (!root || !operands.empty())
            return "DEST を指定してください";
        return command.destination ? "ROOT と DEST を指定してください" : "ROOT または --device を指定してください";
    }
    if (root)
        options.root = operands[0];
    // The count now equals wanted, so the last operand is DEST whether or not ROOT stands before
    // it.
    if (command.destination)
        options.destination = operands.back();
    return "";
}

} // namespace

std::string ParseArguments(const std::vector<std::string>& args, CliOptions& options)
{
    // Clears what an earlier parse left, so the defaults hold for options not given.
    options = {};
    if (std::string error = ReadCommand(args, options);
        !error.empty() || options.command == "help" || options.command == "version")
        return error;
    // Never null here: ReadCommand has looked the name up, and the two names outside the table
    // returned above.
    const CliCommand& command = *FindCliCommand(options.command);
    std::vector<std::string> operands;
    if (std::string error = ReadOptions(args, command, options, operands); !error.empty())
        return error;
    return ReadOperands(operands, command, options);
}
