/*
 * Finds where a device is mounted by reading the kernel's mount list. MountOf loads the whole
 * text, ParseMountInfo cuts it into lines and fields, and the escapes are undone only after the
 * cutting, because a decoded space would look like a field separator. Parsing works on views into
 * the text, while each DriveMount owns its strings and so outlives it.
 */
#include "platform/MountTable.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// Gives 1 only when all of text is a decimal number that fits 32 bits: "8x", "-1", an empty text
// and 4294967296 give 0.
int32_t ParseNumber(std::string_view text, uint32_t& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end ? 1 : 0;
}

// "MAJ:MIN" as mountinfo and sysfs write it.
int32_t ParseDeviceNumber(std::string_view text, uint32_t& deviceMajor, uint32_t& deviceMinor)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return 0;
    return ParseNumber(text.substr(0, colon), deviceMajor) == 1 && ParseNumber(text.substr(colon + 1), deviceMinor) == 1 ? 1 : 0;
}

int OctalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

} // namespace

// For example, "41 28 8:17 / /media/My\040Disk rw shared:5 - vfat /dev/sdb1 rw" gives device 8:17,
// mount point "/media/My Disk", type "vfat" and source "/dev/sdb1".
std::vector<DriveMount> ParseMountInfo(std::string_view text)
{
    // A line reads "id parent MAJ:MIN root mountpoint options ... - type source
    // options": the third and fifth fields, and the two after the " - ".
    constexpr size_t kFieldsNeeded = 5;
    std::vector<DriveMount> mounts;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        std::string_view fields[kFieldsNeeded];
        size_t count = 0;
        size_t fieldStart = 0;
        while (count < kFieldsNeeded && fieldStart <= line.size()) {
            size_t fieldEnd = line.find(' ', fieldStart);
            if (fieldEnd == std::string_view::npos)
                fieldEnd = line.size();
            fields[count++] = line.substr(fieldStart, fieldEnd - fieldStart);
            fieldStart = fieldEnd + 1;
        }
        DriveMount mount;
        if (count < kFieldsNeeded || fields[4].empty() || ParseDeviceNumber(fields[2], mount.deviceMajor, mount.deviceMinor) != 1)
            continue;
        mount.mountPoint = DecodeOctalEscapes(fields[4]);
        // The number of optional fields before the dash varies, so the dash is searched for, not
        // counted to. A line without it is still kept, with type and source empty.
        if (const size_t dash = line.find(" - "); dash != std::string_view::npos) {
            const std::string_view rest = line.substr(dash + 3);
            const size_t space = rest.find(' ');
            mount.type = DecodeOctalEscapes(rest.substr(0, space));
            if (space != std::string_view::npos) {
                const std::string_view after = rest.substr(space + 1);
                mount.source = DecodeOctalEscapes(after.substr(0, after.find(' ')));
            }
        }
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::string DecodeOctalEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Three octal digits, the first at most 3 so that the value fits a byte.
        if (text[i] == '\\' && i + 3 < text.size() && OctalValue(text[i + 1]) >= 0 && OctalValue(text[i + 1]) <= 3
            && OctalValue(text[i + 2]) >= 0 && OctalValue(text[i + 3]) >= 0) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space; the largest, "\377", gives 255.
            decoded += static_cast<char>(OctalValue(text[i + 1]) * 64 + OctalValue(text[i + 2]) * 8 + OctalValue(text[i + 3]));
            // Steps past the digits so that output is never decoded again: "\134040" becomes a
            // backslash followed by "040", not a space.
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// When the list cannot be opened the text stays empty, and the answer is none, as for a device
// that is not mounted.
std::optional<DriveMount> MountOf(uint32_t deviceMajor, uint32_t deviceMinor)
{
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<DriveMount> found;
    // The last mount of a device is the one on top, the one paths reach.
    for (DriveMount& mount : ParseMountInfo(text.str()))
        if (mount.deviceMajor == deviceMajor && mount.deviceMinor == deviceMinor)
            found = std::move(mount);
    return found;
}
