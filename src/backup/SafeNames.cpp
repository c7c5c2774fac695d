#include "backup/SafeNames.h"

#include "songs/SongFormat.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kUnsafe[] = "\\/:*?\"<>|";

constexpr std::string_view kReservedPrefix = ".merrowby-";

bool IsDotsOnly(std::string_view name)
{
    return !name.empty() && name.find_first_not_of('.') == std::string_view::npos;
}

bool IsReserved(std::string_view name)
{
    return name.size() >= kReservedPrefix.size()
        && strncasecmp(name.data(), kReservedPrefix.data(), kReservedPrefix.size()) == 0;
}

} // namespace

bool IsInvalidName(std::string_view name)
{
    return name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos || name == "."
        || name == ".." || IsReserved(name);
}

std::string CleanName(std::string_view name)
{
    if (IsDotsOnly(name))
        return std::string(name.size(), '_');
    std::string clean(name);
    if (IsReserved(clean))
        clean[0] = '_';
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(kUnsafe, c) != nullptr)
            c = '_';
    return clean;
}

std::string CopyExtension(std::string_view fileName)
{
    std::string extension(SongExtension(fileName));
    if (extension.empty())
        extension = ".mp3";
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string NumberedName(std::string_view name, int n)
{
    const std::string_view extension = SongExtension(name);
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    const std::string number = " (" + std::to_string(n) + ")";
    const size_t room = NAME_MAX - number.size() - extension.size();
    return std::string(CutAtCharBoundary(stem, room)) + number + std::string(extension);
}
