#pragma once

// Runs merrowby-cli (and other commands) from tests and reads what they left.

#include <set>
#include <string>

struct Result {
    int status; // the exit status, or -1 when the program did not exit
    std::string out;
};

// text in single quotes for the shell.
std::string Quote(const std::string& text);
// Runs a shell command; stderr goes to out when asked, else is dropped.
Result RunShell(const std::string& command, bool withStderr);
Result RunCli(const std::string& args, bool withStderr = false);
std::string ReadAll(const std::string& path);
// The three counts of a plain backup result: "copied;present;failed;".
std::string Counts(const std::string& out);

using Names = std::set<std::string>;
// The parts of text between separators (text without one is one part).
Names Split(const std::string& text, const std::string& separator);
