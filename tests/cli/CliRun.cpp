/*
 * Runs shell commands for the tests and turns what they print and leave behind into values a test
 * can compare. RunCli puts the program's quoted path before its arguments and hands the line to
 * RunShell, which collects the output and the exit status; Counts and Split then cut such text
 * into comparable parts. Arguments reach the shell as they stand, so a caller passes paths through
 * Quote first.
 */
#include "CliRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Result RunShell(const std::string& command, bool withStderr)
{
    FILE* pipe = ::popen((command + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    Result result{-1, ""};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Result RunCli(const std::string& args, bool withStderr)
{
    return RunShell(Quote(MERROWBY_CLI) + " " + args, withStderr);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Counts(const std::string& out)
{
    std::string counts;
    for (const char* caption : {"コピーした曲数(サイズ)   : ", "コピー先に存在した曲数   : ", "コピーに失敗した曲数     : "}) {
        const size_t at = out.find(caption);
        if (at == std::string::npos)
            return "no counts in: " + out;
        counts += out.substr(at + std::strlen(caption), out.find('\n', at) - at - std::strlen(caption)) + ";";
    }
    return counts;
}

Names Split(const std::string& text, const std::string& separator)
{
    Names parts;
    // The <= gives a trailing separator its empty part: "a," split at "," yields "a" and "", and
    // an empty text yields one empty part.
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(separator, at), text.size());
        parts.insert(text.substr(at, next - at));
        at = next + separator.size();
    }
    return parts;
}
