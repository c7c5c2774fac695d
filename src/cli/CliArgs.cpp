#include "cli/CliArgs.h"

const char kUsage[] =
    "使い方:\n"
    "  merrowby-cli device\n"
    "  merrowby-cli scan   [--json] [--only FIELD=PATTERN]... (--device | ROOT)\n"
    "  merrowby-cli backup [--json] [--only FIELD=PATTERN]... (--device | ROOT) DEST\n"
    "                      [--by artist|album|genre] [--same-folder] [--name-by-title]\n"
    "                      [--overwrite] [--dry-run]\n"
    "  merrowby-cli --help | --version\n";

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
    options.command = command;
    const bool searches = command != "device";
    const bool backup = command == "backup";

    std::vector<std::string> operands;
    bool endOfOptions = false;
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
        } else if (backup && arg == "--name-by-title") {
            options.nameByTitle = true;
        } else if (backup && arg == "--overwrite") {
            options.overwrite = true;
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
        } else {
            return "不明なオプション: " + arg;
        }
    }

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
