#include "cli/CliArgs.h"

const char kUsage[] =
    "使い方:\n"
    "  merrowby-cli device\n"
    "  merrowby-cli scan   [--json] (--device | ROOT)\n"
    "  merrowby-cli --help | --version\n";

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
    if (command != "device" && command != "scan")
        return "不明なコマンド: " + command;
    options.command = command;
    bool endOfOptions = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && command == "scan" && arg == "--json") {
            options.json = true;
        } else if (!endOfOptions && command == "scan" && arg == "--device") {
            options.device = true;
        } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            return "不明なオプション: " + arg;
        } else if (command == "scan" && options.root.empty() && !arg.empty()) {
            options.root = arg;
        } else {
            return "余分な引数: " + arg;
        }
    }
    if (command == "scan" && options.device == !options.root.empty())
        return options.device ? "--device と ROOT は同時に指定できません: " + options.root
                              : "ROOT または --device を指定してください";
    return "";
}
