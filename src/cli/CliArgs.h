#pragma once

#include "backup/PathTemplate.h"
#include "cli/OnlyFilter.h"

#include <cstdint>
#include <string>
#include <vector>

// What merrowby-cli was asked to do.
struct CliOptions {
    std::string command; // a command of the table (cli/CommandTable.h), "help" or "version"
    std::string helpTopic; // with "help": the command asked about, or "" for all
    bool json = false;
    bool device = false; // search the located device instead of root
    std::string root;
    OnlyFilter only; // --only: the songs listed or selected
    std::string destination; // backup and verify
    // backup only
    int32_t category = 0; // --by: 0 artist, 1 album, 2 genre
    bool sameFolder = false;
    bool nameByTitle = false;
    bool overwrite = false;
    bool dryRun = false;
    PathTemplate pathTemplate; // --template: each copy's path below destination
    bool verify = false;
    bool playlists = false; // --playlists: one M3U8 file per iPod playlist into destination
    // Said on stderr before the run: options that are sound but do nothing.
    std::vector<std::string> warnings;
};

// Fills options from the arguments after the program name. Gives "" when they
// are sound, else a message that names the bad argument.
std::string ParseArguments(const std::vector<std::string>& args, CliOptions& options);

// The usage: every command's synopsis.
std::string UsageText();
// What --help prints: every command and option and the exit statuses, or
// one command's part of it.
std::string HelpText(const std::string& topic);
