// merrowby-cli: the command-line companion of the window.
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/VerifyCommand.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CliOptions options;
    const std::string error = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) {
        std::fprintf(stderr, "merrowby-cli: %s\n%s", error.c_str(), kUsage);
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
    if (options.command == "device")
        return RunDevice(options);
    if (options.command == "backup")
        return RunBackup(options);
    if (options.command == "verify")
        return RunVerify(options);
    if (options.command == "playlists")
        return RunPlaylists(options);
    return RunScan(options);
}
