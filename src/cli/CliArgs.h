#pragma once

#include <string>
#include <vector>

// What merrowby-cli was asked to do.
struct CliOptions {
    std::string command; // "device", "scan", "help" or "version"
    bool json = false;
    bool device = false; // scan the located device instead of root
    std::string root;
};

// Fills options from the arguments after the program name. Gives "" when they
// are sound, else a message that names the bad argument.
std::string ParseArguments(const std::vector<std::string>& args, CliOptions& options);

extern const char kUsage[];
