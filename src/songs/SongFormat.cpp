/*
 * Tells song files apart by the ending of their names, and macOS metadata by its first bytes.
 */
#include "songs/SongFormat.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr std::string_view kMp3Extension = ".mp3";
constexpr std::string_view kMp4Extensions[] = {".m4a", ".m4b", ".m4p"};

bool EndsWithFolded(std::string_view name, std::string_view extension)
{
    // The size is compared first, since a shorter name would put the pointer before its start.
    return name.size() >= extension.size()
        && strncasecmp(name.data() + name.size() - extension.size(), extension.data(), extension.size()) == 0;
}

} // namespace

std::string_view FormatName(SongFormat format)
{
    switch (format) {
    case SongFormat::Mp3:
        return "mp3";
    case SongFormat::Aac:
        return "aac";
    case SongFormat::Alac:
        return "alac";
    case SongFormat::Unknown:
        break;
    }
    return "unknown";
}

bool IsMp4FileName(std::string_view name)
{
    for (const std::string_view extension : kMp4Extensions)
        if (EndsWithFolded(name, extension))
            return true;
    return false;
}

std::string_view SongExtension(std::string_view name)
{
    // One length serves every extension, as all have four characters; one of another length would
    // be cut wrongly here.
    if (EndsWithFolded(name, kMp3Extension) || IsMp4FileName(name))
        return name.substr(name.size() - kMp3Extension.size());
    return {};
}

bool IsAppleDoubleStart(const uint8_t* first, uint64_t fileSize)
{
    // The size check keeps memcmp within the bytes that first holds.
    return fileSize >= 4 && std::memcmp(first, "\x00\x05\x16\x07", 4) == 0;
}
