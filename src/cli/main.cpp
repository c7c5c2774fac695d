// merrowby-cli: the command-line companion of the window.
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/CommandTable.h"

#include <cstdio>

// Parses the arguments without the program name, then runs one command. Errors and warnings go to
// standard error, so standard output carries only what was asked for.
int main(int argc, char** argv)
{
    CliOptions options;
    const std::string error = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) {
        std::fprintf(stderr, "merrowby-cli: %s\n%s", error.c_str(), UsageText().c_str());
        return kExitUsage;
    }
    for (const std::string& warning : options.warnings)
        std::fprintf(stderr, "merrowby-cli: %s\n", warning.c_str());
    if (options.command == "help") {
        std::fputs(HelpText(options.helpTopic).c_str(), stdout);
        return kExitSuccess;
    }
    if (options.command == "version") {
        std::printf("merrowby-cli %s\n", MERROWBY_VERSION);
        return kExitSuccess;
    }
    // The entry found is used at once, so the command must by now be one the table holds.
    return FindCliCommand(options.command)->run(options);
}
