#pragma once

#include "cli/CliArgs.h"

#include <span>
#include <string_view>
#include <vector>

// One command of merrowby-cli. Its usage, --help, the options and operands
// it accepts, the bash completion and main()'s dispatch all come from the
// table of these, so a new command is one row.
struct CliCommand {
    std::string_view name;
    // The usage after the name, every line ending in "\n"; the lines after
    // the first stand under it. "" when it takes nothing.
    std::string_view synopsis;
    // What it does, in lines ending in "\n", for --help's second column.
    std::string_view help;
    // The options it takes besides --help, in the order the completion offers
    // them; --help lists them in the order of the options' own table.
    std::vector<std::string_view> options;
    bool root; // takes ROOT, unless --device stands for it
    bool destination; // takes DEST, after ROOT
    int (*run)(const CliOptions& options);
};

// Every command, in the order the usage, --help and the completion list them.
std::span<const CliCommand> CliCommands();
// The command of that name, or nullptr.
const CliCommand* FindCliCommand(std::string_view name);
// Whether command takes option ("--json").
bool Takes(const CliCommand& command, std::string_view option);
